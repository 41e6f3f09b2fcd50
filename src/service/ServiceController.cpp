// The service's controller: its phases, its timer, and the changes of the
// record that may need an administrator. Start, stop and the watch are in
// ServiceStart.cpp, ServiceStop.cpp and ServiceEvents.cpp.
#include "service/ServiceController.h"

#include "elevation/Elevation.h"
#include "service/ServiceAdministration.h"
#include "service/ServiceControlInternals.h"
#include "service/ServiceSecurity.h"

using namespace servicecontrol;

DWORD CServiceController::s_nStopTimeoutMs = 30000;

CServiceController::CServiceController() : CServerController(RunModeService)
{
    m_window.OnMessage(kWatchMessage, [this](WPARAM cookie, LPARAM) {
        SERVICE_STATUS notified = {};
        if (m_watch.TakeNotification(cookie, &notified)) OnServiceChanged(&notified);
    });
}

CServiceController::~CServiceController()
{
    m_window.KillTimer(kTickTimer);
    StopWatching();
}

void CServiceController::SetPhase(Phase phase, UINT nTickMs)
{
    m_phase = phase;
    m_dwPhaseStart = ::GetTickCount();
    if (nTickMs == 0) {
        m_window.KillTimer(kTickTimer);
    } else {
        m_window.SetTimer(kTickTimer, nTickMs, [this] { OnTick(); });
    }
}

bool CServiceController::QueryStatus(SERVICE_STATUS& status, DWORD* pdwError) const
{
    if (m_pConnection && m_pConnection->HasService() &&
        ServiceControlManager().QueryServiceStatus(m_pConnection->Service(), &status)) {
        return true;
    }
    if (pdwError != nullptr) *pdwError = ::GetLastError();
    return false;
}

void CServiceController::OnTick()
{
    switch (m_phase) {
    case PhaseAwaitingStopped:
        AwaitStopped();
        break;
    case PhaseAwaitingPort:
        AwaitPort();
        break;
    case PhaseAwaitingAnswer:
        AwaitAnswer();
        break;
    case PhaseAwaitingStopAfterFailure:
        AwaitStopAfterFailure();
        break;
    case PhaseAwaitingStop:
        AwaitStop();
        break;
    case PhaseStoppingFailedStart:
        SendStopOfFailedStart();
        break;
    case PhaseIdle:
    case PhaseStarting:
    case PhaseStopping:
        // A call on its way reports itself; nothing to look at.
        m_window.KillTimer(kTickTimer);
        break;
    }
}

void CServiceController::EndOperation(ServerState state, const CServerResult& result)
{
    SetPhase(PhaseIdle, 0);
    m_pConnection.reset();
    SetState(state);
    FinishOperation(result);
}

void CServiceController::Abandon()
{
    // A call on its way cannot be called back; its answer is dropped with the
    // window. The service itself goes on as the manager has it.
    m_bAbandoned = true;
    SetPhase(PhaseIdle, 0);
    m_probe.End();
    m_pConnection.reset();
    StopWatching();
}

ElevatedResult CServiceController::Administer(const std::function<ElevatedResult()>& change,
                                              const ElevatedRequest& request)
{
    ElevatedResult result = change();
    if (!NeedsElevation(result)) return result;
    return RunElevated(request, m_hWndOwner);
}

bool CServiceController::OpenForDailyUse(CServiceConnection& connection, ServiceTask task, ElevatedResult& grant)
{
    grant = ElevatedResult::Done();
    if (connection.Open(task)) return true;
    if (!connection.HasManager() || connection.ServiceError() != ERROR_ACCESS_DENIED) return false;
    CString strUserSid;
    if (CurrentUserSid(strUserSid) != ERROR_SUCCESS) return false;
    grant = RunElevated(elevated::GrantServiceRights(strUserSid), m_hWndOwner);
    if (!grant.Succeeded()) return false;
    return connection.Open(task);
}

bool CServiceController::StartNeedsElevation(const ServerSettings& settings)
{
    CServiceConnection connection;
    // No right to start it: the start asks for an administrator first.
    if (!connection.Open(TaskStart)) return connection.HasManager() && connection.ServiceError() == ERROR_ACCESS_DENIED;
    ServiceSetup setup;
    setup.strExecutable = ServiceExecutable(connection.Service(), settings.strExecutable);
    setup.strRepositoryRoot = settings.strRepositoryRoot;
    setup.strPort = settings.strPort;
    setup.dwStartType = settings.dwStartType;
    if (!RecordDiffers(connection.Service(), setup)) return false;
    // The record would change: can the user change it?
    CServiceConnection change;
    return !change.Open(TaskSetStartType) && change.HasManager() && change.ServiceError() == ERROR_ACCESS_DENIED;
}

CString CServiceController::ServiceProgram()
{
    CServiceConnection connection;
    if (!connection.Open(TaskDetect)) return CString();
    return RecordedExecutable(connection.Service());
}
