// A stop of the service: the stop control on a pool thread, then a wait for
// STOPPED within the stop's time.
#include "service/ServiceController.h"

#include "common/BackgroundCall.h"
#include "common/ServerMessages.h"
#include "service/ServiceControlInternals.h"

using namespace servicecontrol;

CServerResult CServiceController::Stop()
{
    if (IsBusy()) return CServerResult::Failure(msg::kServerBusy);
    auto pConnection = std::make_shared<CServiceConnection>();
    ElevatedResult grant;
    const bool bOpened = OpenForDailyUse(*pConnection, TaskStop, grant);
    if (m_bAbandoned) return CServerResult::Failure(CString());
    if (!bOpened) {
        if (!grant.Succeeded()) return CServerResult::Failure(grant.strReason, grant.dwError);
        if (!pConnection->HasManager()) return CServerResult::Failure(msg::kCannotOpenScm, pConnection->ManagerError());
        if (pConnection->ServiceError() == ERROR_SERVICE_DOES_NOT_EXIST) {
            // Gone: nothing runs any more.
            SetState(ServerStopped);
            return CServerResult::Success();
        }
        return CServerResult::SystemFailure(msg::kServiceStopRefused, pConnection->ServiceError());
    }
    SERVICE_STATUS status = {};
    if (ServiceControlManager().QueryServiceStatus(pConnection->Service(), &status) &&
        status.dwCurrentState == SERVICE_STOPPED) {
        SetState(ServerStopped);
        return CServerResult::Success();
    }

    m_pConnection = pConnection;
    m_bStopRequested = true;
    BeginOperation(OperationStop);
    SetState(ServerStopping);
    SetPhase(PhaseStopping, 0);
    // The manager holds the stop control until the service's handler has
    // taken it, which a busy service can make last up to 30 seconds.
    const BOOL bQueued = RunInBackground<ControlResult>(
        m_window.Mailbox(),
        [pConnection] {
            ControlResult r;
            SERVICE_STATUS s = {};
            r.bOk = ServiceControlManager().ControlService(pConnection->Service(), SERVICE_CONTROL_STOP, &s);
            r.dwError = r.bOk ? ERROR_SUCCESS : ::GetLastError();
            return r;
        },
        [this](const ControlResult& r) { OnStopControlReturned(r.bOk, r.dwError); });
    if (!bQueued) OnStopControlReturned(FALSE, ::GetLastError());
    return CServerResult::InProgress();
}

void CServiceController::OnStopControlReturned(BOOL bSent, DWORD dwError)
{
    if (m_phase != PhaseStopping) return;
    if (bSent || StopNotNeeded(dwError)) {
        SetPhase(PhaseAwaitingStop, kSlowTickMs);
        AwaitStop();
        return;
    }
    // Refused: the service goes on as it was, and the user is told why.
    m_bStopRequested = false;
    SERVICE_STATUS status = {};
    EndOperation(QueryStatus(status) ? StateOf(status.dwCurrentState) : ServerRunning,
                 CServerResult::SystemFailure(msg::kServiceStopRefused, dwError));
}

void CServiceController::AwaitStop()
{
    SERVICE_STATUS status = {};
    const bool bQueried = QueryStatus(status);
    if (!bQueried || status.dwCurrentState == SERVICE_STOPPED) {
        EndOperation(ServerStopped, CServerResult::Success());
        return;
    }
    if (Since(m_dwPhaseStart) >= s_nStopTimeoutMs) {
        // Still stopping: the watch settles it when it ends.
        CString strReason;
        strReason.Format(msg::kServiceNotStopped, (s_nStopTimeoutMs + 999) / 1000);
        EndOperation(StateOf(status.dwCurrentState), CServerResult::Failure(strReason));
    }
}
