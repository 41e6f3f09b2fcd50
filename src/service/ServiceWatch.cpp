#include "service/ServiceWatch.h"

#include "service/ServiceControlManager.h"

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

LONG g_nCookieCounter = 0;

// One notification request. The system writes into the record until it
// queues the callback, so the request must live until the callback has run
// or the request was cancelled by closing the handle.
struct NotifyRequest {
    ServiceNotifyRecord record = {};
    HWND hWnd = nullptr;
    UINT nMsg = 0;
    WPARAM cookie = 0;
    bool bDelivered = false;  // the callback has run and posted
    bool bGivenUp = false;    // cancelled: a callback still queued posts nothing
};

// Runs as an APC on the thread that asked, during its alertable waits. The
// system allows no service calls here: record and post.
void CALLBACK OnServiceNotify(PVOID pParameter)
{
    auto* pRecord = static_cast<ServiceNotifyRecord*>(pParameter);
    auto* pRequest = static_cast<NotifyRequest*>(pRecord->pContext);
    pRequest->bDelivered = true;
    if (!pRequest->bGivenUp) ::PostMessageW(pRequest->hWnd, pRequest->nMsg, pRequest->cookie, 0);
}

// Frees a request that was cancelled. Queued behind any notification callback
// that was already queued for it (a thread's APCs run in order), so it runs
// after that callback.
void CALLBACK FreeCancelledRequest(ULONG_PTR pParameter)
{
    delete reinterpret_cast<NotifyRequest*>(pParameter);
}

}  // namespace

struct CServiceWatch::State {
    CServiceHandle hSCManager;
    CServiceHandle hService;
    CHandle hThread;  // the watching thread, for freeing cancelled requests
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
        CloseHandles();
        hSCManager.Attach(scm.OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT));
        if (!hSCManager) return FALSE;
        hService.Attach(scm.OpenService(hSCManager, kServiceName, SERVICE_QUERY_STATUS));
        if (!hService) {
            hSCManager.Close();
            return FALSE;
        }
        return TRUE;
    }

    void CloseHandles()
    {
        // Closing the service handle cancels a request not yet delivered: no
        // callback is queued for it afterwards.
        hService.Close();
        hSCManager.Close();
    }

    // Lets go of the pending request; cancels it first when it is still with
    // the system (the caller closes the handles right after).
    void GiveUpPending(bool bHandlesClosed)
    {
        NotifyRequest* pRequest = pPending;
        pPending = nullptr;
        if (pRequest == nullptr) return;
        if (pRequest->bDelivered) {
            delete pRequest;  // the system is done with it; its message is stale now
            return;
        }
        if (!bHandlesClosed) CloseHandles();
        pRequest->bGivenUp = true;
        if (!hThread || !::QueueUserAPC(FreeCancelledRequest, hThread, reinterpret_cast<ULONG_PTR>(pRequest))) {
            // No way to run after a queued callback: keeping it is safer than freeing it.
            return;
        }
    }

    void Close()
    {
        GiveUpPending(false);
        CloseHandles();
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
            pRequest->hWnd = hWnd;
            pRequest->nMsg = nMsg;
            WPARAM cookie = static_cast<WPARAM>(static_cast<DWORD>(::InterlockedIncrement(&g_nCookieCounter)));
            if (cookie == 0) cookie = static_cast<WPARAM>(static_cast<DWORD>(::InterlockedIncrement(&g_nCookieCounter)));
            pRequest->cookie = cookie;
            // Recorded before the call: its callback finds it in place even if
            // it runs as soon as the call is made.
            pPending = pRequest;
            DWORD dwResult = scm.NotifyServiceStatusChange(hService, dwMask, &pRequest->record);
            if (dwResult == ERROR_SUCCESS) return TRUE;
            pPending = nullptr;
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
};

CServiceWatch::CServiceWatch() : m_state(new State) {}

CServiceWatch::~CServiceWatch() = default;

BOOL CServiceWatch::Start(HWND hWnd, UINT nMsg)
{
    Stop();
    if (!m_state->hThread) {
        HANDLE hThread = nullptr;
        if (::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &hThread, 0, FALSE,
                              DUPLICATE_SAME_ACCESS)) {
            m_state->hThread.Attach(hThread);
        }
    }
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

BOOL CServiceWatch::TakeNotification(WPARAM cookie, SERVICE_STATUS* pNotified)
{
    NotifyRequest* pRequest = m_state->pPending;
    if (pRequest == nullptr || pRequest->cookie != cookie || !pRequest->bDelivered) return FALSE;
    const ServiceNotifyRecord record = pRequest->record;
    m_state->pPending = nullptr;
    delete pRequest;
    if (pNotified != nullptr) {
        *pNotified = SERVICE_STATUS();
        if (record.dwNotificationStatus == ERROR_SUCCESS) {
            const SERVICE_STATUS_PROCESS& s = record.ServiceStatus;
            pNotified->dwServiceType = s.dwServiceType;
            pNotified->dwCurrentState = s.dwCurrentState;
            pNotified->dwControlsAccepted = s.dwControlsAccepted;
            pNotified->dwWin32ExitCode = s.dwWin32ExitCode;
            pNotified->dwServiceSpecificExitCode = s.dwServiceSpecificExitCode;
            pNotified->dwCheckPoint = s.dwCheckPoint;
            pNotified->dwWaitHint = s.dwWaitHint;
        }
    }

    const bool bDeleting = record.dwNotificationStatus == ERROR_SERVICE_MARKED_FOR_DELETE ||
                           (record.dwNotificationStatus == ERROR_SUCCESS &&
                            (record.dwNotificationTriggered & kDeletionMask) != 0);
    if (bDeleting || !m_state->Arm()) {
        // Our handles would keep the service marked for deletion: let it go.
        m_state->Close();
    }
    return TRUE;
}

void CServiceWatch::Stop()
{
    m_state->Close();
}

BOOL CServiceWatch::IsWatching() const
{
    return m_state->hService ? TRUE : FALSE;
}

BOOL CServiceWatch::QueryStatus(SERVICE_STATUS& status) const
{
    if (!m_state->hService) return FALSE;
    return ServiceControlManager().QueryServiceStatus(m_state->hService, &status);
}
