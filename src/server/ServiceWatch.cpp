#include "ServiceWatch.h"

#include "ServiceControlManager.h"

namespace {

constexpr DWORD kStateMask = kServiceNotifyStopped | kServiceNotifyStartPending | kServiceNotifyStopPending |
                             kServiceNotifyRunning | kServiceNotifyContinuePending | kServiceNotifyPausePending |
                             kServiceNotifyPaused;
constexpr DWORD kDeletionMask = kServiceNotifyDeleted | kServiceNotifyDeletePending;
constexpr DWORD kErrorServiceNotifyClientLagging = 1294;  // ERROR_SERVICE_NOTIFY_CLIENT_LAGGING

// The notification bit of a service state (SERVICE_STOPPED 1 ... SERVICE_PAUSED 7).
DWORD StateBit(DWORD dwState)
{
    return dwState >= SERVICE_STOPPED && dwState <= SERVICE_PAUSED ? 1u << (dwState - 1) : 0;
}

struct NotifyRequest;

// Receives a delivered notification; the watch's state implements it.
class INotifySink {
public:
    virtual void OnNotified(NotifyRequest* pRequest) = 0;

protected:
    ~INotifySink() = default;
};

// One notification request. The system writes into the record and queues
// the callback until the request is delivered or cancelled, and a callback
// already queued still runs after the handle is closed, so the request lives
// on its own: the callback frees it, and a watch that gives a request up only
// cuts the link to itself.
struct NotifyRequest {
    ServiceNotifyRecord record = {};
    INotifySink* pSink = nullptr;  // null once given up
};

// Runs as an APC on the thread that asked, during its alertable waits.
void CALLBACK OnServiceNotify(PVOID pParameter)
{
    auto* pRecord = static_cast<ServiceNotifyRecord*>(pParameter);
    auto* pRequest = static_cast<NotifyRequest*>(pRecord->pContext);
    if (pRequest->pSink != nullptr) pRequest->pSink->OnNotified(pRequest);
    delete pRequest;
}

}  // namespace

struct CServiceWatch::State : INotifySink {
    CServiceHandle hSCManager;
    CServiceHandle hService;
    HWND hWnd = nullptr;
    UINT nMsg = 0;
    NotifyRequest* pPending = nullptr;
    // Windows accepts SERVICE_NOTIFY_DELETED only with a manager handle; if it
    // refuses it with the service handle, the request goes without it.
    DWORD dwDeletionMask = kDeletionMask;

    ~State() { Close(); }

    BOOL Open()
    {
        IServiceControlManager& scm = ServiceControlManager();
        hService.Close();
        hSCManager.Attach(scm.OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT));
        if (!hSCManager) return FALSE;
        hService.Attach(scm.OpenService(hSCManager, kServiceName, SERVICE_QUERY_STATUS));
        if (!hService) {
            hSCManager.Close();
            return FALSE;
        }
        return TRUE;
    }

    void GiveUpPending()
    {
        if (pPending != nullptr) pPending->pSink = nullptr;
        pPending = nullptr;
    }

    void Close()
    {
        GiveUpPending();
        // Closing the service handle cancels a request not yet delivered.
        hService.Close();
        hSCManager.Close();
    }

    // Asks for the next change away from the service's present state.
    BOOL Arm()
    {
        IServiceControlManager& scm = ServiceControlManager();
        for (int nAttempt = 0; nAttempt < 3; ++nAttempt) {
            SERVICE_STATUS status = {};
            if (!scm.QueryServiceStatus(hService, &status)) return FALSE;
            const DWORD dwMask = (kStateMask | dwDeletionMask) & ~StateBit(status.dwCurrentState);

            auto* pRequest = new NotifyRequest;
            pRequest->record.dwVersion = kServiceNotifyStatusChange;
            pRequest->record.pfnNotifyCallback = OnServiceNotify;
            pRequest->record.pContext = pRequest;
            pRequest->pSink = this;
            DWORD dwResult = scm.NotifyServiceStatusChange(hService, dwMask, &pRequest->record);
            if (dwResult == ERROR_SUCCESS) {
                pPending = pRequest;
                return TRUE;
            }
            delete pRequest;  // never registered
            if (dwResult == ERROR_INVALID_PARAMETER && (dwDeletionMask & kServiceNotifyDeleted)) {
                dwDeletionMask = kServiceNotifyDeletePending;
            } else if (dwResult == kErrorServiceNotifyClientLagging) {
                // The system asks for new handles before the next request.
                if (!Open()) return FALSE;
            } else {
                // ERROR_CALL_NOT_IMPLEMENTED before Vista; ERROR_SERVICE_MARKED_FOR_DELETE
                // (our handle would keep a deleted service alive); anything else.
                return FALSE;
            }
        }
        return FALSE;
    }

    void OnNotified(NotifyRequest* pRequest) override
    {
        if (pRequest != pPending) return;  // a request given up meanwhile
        pPending = nullptr;
        const ServiceNotifyRecord& record = pRequest->record;
        DWORD dwState = record.ServiceStatus.dwCurrentState;
        DWORD dwTriggered = record.dwNotificationTriggered;
        if (record.dwNotificationStatus != ERROR_SUCCESS) {
            SERVICE_STATUS status = {};
            dwState = ServiceControlManager().QueryServiceStatus(hService, &status) ? status.dwCurrentState : 0;
            dwTriggered = 0;
        }
        if (dwTriggered & kDeletionMask) {
            // Our handles would keep the service marked for deletion: let it go.
            Close();
        }
        ::PostMessageW(hWnd, nMsg, dwState, dwTriggered);
    }
};

CServiceWatch::CServiceWatch() : m_state(new State) {}

CServiceWatch::~CServiceWatch() = default;

BOOL CServiceWatch::Start(HWND hWnd, UINT nMsg)
{
    Stop();
    if (!m_state->Open()) return FALSE;
    m_state->hWnd = hWnd;
    m_state->nMsg = nMsg;
    m_state->dwDeletionMask = kDeletionMask;
    if (!m_state->Arm()) {
        m_state->Close();
        return FALSE;
    }
    return TRUE;
}

BOOL CServiceWatch::Rearm()
{
    if (!m_state->hService) return FALSE;
    if (m_state->pPending != nullptr) return TRUE;  // still waiting for the last request
    return m_state->Arm();
}

void CServiceWatch::Stop()
{
    m_state->Close();
}

BOOL CServiceWatch::IsWatching() const
{
    return m_state->hService ? TRUE : FALSE;
}

BOOL CServiceWatch::QueryStatus(SERVICE_STATUS& status)
{
    IServiceControlManager& scm = ServiceControlManager();
    CServiceHandle hSCManager(scm.OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!hSCManager) return FALSE;
    CServiceHandle hService(scm.OpenService(hSCManager, kServiceName, SERVICE_QUERY_STATUS));
    if (!hService) return FALSE;
    return scm.QueryServiceStatus(hService, &status);
}
