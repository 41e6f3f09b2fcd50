// A start of the service: it waits for a stop still under way and for that
// service's port, starts the service on a pool thread and waits until it runs
// and answers; a start that fails has the service stopped again.
#include "service/ServiceController.h"

#include "common/BackgroundCall.h"
#include "common/ServerMessages.h"
#include "common/StartupTrace.h"
#include "elevation/Elevation.h"
#include "log/ServerLog.h"
#include "log/ServerLogRotation.h"
#include "network/ListenPort.h"
#include "network/PortOwner.h"
#include "server/ServerCommandLine.h"
#include "service/ServiceAdministration.h"
#include "service/ServiceControlInternals.h"

using namespace servicecontrol;

CServerResult CServiceController::Start(const ServerSettings& settings)
{
    if (IsBusy()) return CServerResult::Failure(msg::kServerBusy);
    CServerResult result = CheckRepositoryRoot(settings.strRepositoryRoot);
    if (result.IsFailed()) return result;

    auto pConnection = std::make_shared<CServiceConnection>();
    ElevatedResult grant;
    const bool bOpened = OpenForDailyUse(*pConnection, TaskStart, grant);
    if (m_bAbandoned) return CServerResult::Failure(CString());
    if (!bOpened) {
        if (!grant.Succeeded()) return CServerResult::Failure(grant.strReason, grant.dwError);
        if (!pConnection->HasManager()) return CServerResult::Failure(msg::kCannotOpenScm, pConnection->ManagerError());
        return CServerResult::SystemFailure(msg::kServiceStartFailed, pConnection->ServiceError());
    }
    startup_trace::Mark("start: service opened");
    IServiceControlManager& scm = ServiceControlManager();
    SERVICE_STATUS status = {};
    if (!scm.QueryServiceStatus(pConnection->Service(), &status)) {
        return CServerResult::SystemFailure(msg::kServiceStartFailed, ::GetLastError());
    }
    if (status.dwCurrentState == SERVICE_RUNNING) {
        // It runs already (started behind our back): nothing is rewritten
        // under a running server.
        SetState(ServerRunning);
        return CServerResult::Success();
    }

    const CString strExecutable = ServiceExecutable(pConnection->Service(), settings.strExecutable);
    if (strExecutable.IsEmpty()) return CServerResult::Failure(msg::kServiceNoExecutable);
    ServiceSetup setup;
    setup.strExecutable = strExecutable;
    setup.strRepositoryRoot = settings.strRepositoryRoot;
    setup.strPort = settings.strPort;
    setup.dwStartType = settings.dwStartType;
    result = CheckCommandLineLength(ServiceBinaryPathFor(setup, false), kMaxServiceCommandLine);
    if (result.IsFailed()) return result;
    // A service has nobody to tell what keeps it from starting (svnserve
    // ends before it reaches the service manager): a root that is not there,
    // and a port held by another program, are refused before anything
    // changes. A service that is still stopping holds its own port, which is
    // waited for.
    if (!IsExistingFolder(settings.strRepositoryRoot)) {
        CString strText;
        strText.Format(msg::kRootMissing, settings.strRepositoryRoot.GetString());
        return CServerResult::Failure(strText, ERROR_PATH_NOT_FOUND);
    }
    if (status.dwCurrentState == SERVICE_STOPPED) {
        result = CheckPortFree(settings.strPort);
        if (result.IsFailed()) return result;
    }

    startup_trace::Mark("start: root and port checked");
    // The record is changed only when it differs from what the dialog says
    // (that needs administrative rights); a daily start of the same server
    // needs none. The previous log is kept where the user may, and by the
    // elevated change when the log has grown past its bound.
    const CString strLog = ServerLogPath(ServerLogService);
    bool bChange = RecordDiffers(pConnection->Service(), setup) ||
                   !IsExistingFolder(strLog.Left(strLog.ReverseFind(L'\\')));
    if (!bChange) {
        CString strProblem;
        m_strLogPath = strLog;
        m_strLogProblem.Empty();
        if (!RotateServerLog(strLog, strProblem) && ServerLogSize(strLog) > kServiceLogBoundBytes) bChange = true;
    }
    if (bChange) {
        const ElevatedResult change =
            Administer([this, &setup] { return administration::ReconfigureService(setup, SafetyPrompt()); },
                       elevated::ReconfigureService(setup));
        if (m_bAbandoned) return CServerResult::Failure(CString());
        if (!change.Succeeded()) return CServerResult::Failure(change.strReason, change.dwError);
        m_strLogPath = strLog;
        m_strLogProblem.Empty();
    }

    startup_trace::Mark("start: record and log checked");
    m_pConnection = pConnection;
    m_strPort = settings.strPort;
    m_probe.SetRoot(settings.strRepositoryRoot);
    m_strFailure.Empty();
    NoteRunBegins();
    m_bRan = false;
    m_bStopRequested = false;
    BeginOperation(OperationStart);
    if (status.dwCurrentState == SERVICE_STOP_PENDING) {
        SetState(ServerStarting);
        SetPhase(PhaseAwaitingStopped, kSlowTickMs);
    } else if (status.dwCurrentState == SERVICE_START_PENDING) {
        SetState(ServerStarting);
        // Already on its way (a recovery restart): wait for it like our own.
        m_dwAnswerStart = ::GetTickCount();
        if (EffectiveListenPort(m_strPort) != 0) m_probe.Begin(EffectiveListenPort(m_strPort));
        SetPhase(PhaseAwaitingAnswer, kStatusTickMs);
    } else {
        // The service manager is asked first: showing the start (the tray
        // icon's tip goes through the shell) happens while it works. Its
        // answer comes through the message loop, so after this.
        BeginStartService();
        if (m_phase == PhaseStarting) SetState(ServerStarting);
    }
    return CServerResult::InProgress();
}

void CServiceController::AwaitStopped()
{
    SERVICE_STATUS status = {};
    DWORD dwError = 0;
    if (!QueryStatus(status, &dwError)) {
        FailStart(CServerResult::SystemFailure(msg::kServiceStartFailed, dwError).Reason(), false);
        return;
    }
    if (status.dwCurrentState == SERVICE_STOP_PENDING) {
        if (Since(m_dwPhaseStart) >= s_nAnswerTimeoutMs) {
            CString strReason;
            strReason.Format(msg::kServiceStillStopping, (s_nAnswerTimeoutMs + 999) / 1000);
            FailStart(strReason, false);
        }
        return;
    }
    SetPhase(PhaseAwaitingPort, kSlowTickMs);
    AwaitPort();
}

void CServiceController::AwaitPort()
{
    CServerResult result = CheckPortFree(m_strPort);
    if (result.Succeeded()) {
        BeginStartService();
    } else if (Since(m_dwPhaseStart) >= kPortReleaseWaitMs) {
        FailStart(result.Reason(), false);
    }
}

void CServiceController::BeginStartService()
{
    SetPhase(PhaseStarting, 0);
    // The service manager holds StartService until the service's process has
    // connected to it, which a slow service can make last up to 30 seconds.
    std::shared_ptr<CServiceConnection> pConnection = m_pConnection;
    const BOOL bQueued = RunInBackground<ControlResult>(
        m_window.Mailbox(),
        [pConnection] {
            ControlResult r;
            startup_trace::Mark("start: StartService called");
            r.bOk = ServiceControlManager().StartService(pConnection->Service(), 0, nullptr);
            startup_trace::Mark("start: StartService returned");
            r.dwError = r.bOk ? ERROR_SUCCESS : ::GetLastError();
            return r;
        },
        [this](const ControlResult& r) { OnServiceStartReturned(r.bOk, r.dwError); });
    if (!bQueued) OnServiceStartReturned(FALSE, ::GetLastError());
}

void CServiceController::OnServiceStartReturned(BOOL bStarted, DWORD dwError)
{
    if (m_phase != PhaseStarting) return;  // given up meanwhile
    if (!bStarted && dwError != ERROR_SERVICE_ALREADY_RUNNING) {
        // The manager's own reason (a missing executable, a service that did
        // not connect in time) has a text; a service still on its way is stopped.
        SERVICE_STATUS status = {};
        const bool bLeftStarting = QueryStatus(status) && status.dwCurrentState != SERVICE_STOPPED;
        FailStart(CServerResult::SystemFailure(msg::kServiceStartFailed, dwError).Reason(), bLeftStarting);
        return;
    }
    m_dwAnswerStart = ::GetTickCount();
    if (EffectiveListenPort(m_strPort) != 0) m_probe.Begin(EffectiveListenPort(m_strPort));
    SetPhase(PhaseAwaitingAnswer, kStatusTickMs);
    AwaitAnswer();
}

// Running means answering: the service must reach RUNNING and greet on its
// port within the time. A service that reaches STOPPED without having run has
// failed, whatever its exit code says (svnserve reports a failed start with 0).
void CServiceController::AwaitAnswer()
{
    SERVICE_STATUS status = {};
    DWORD dwError = 0;
    if (!QueryStatus(status, &dwError)) {
        FailStart(CServerResult::SystemFailure(msg::kServiceStartFailed, dwError).Reason(), true);
        return;
    }
    if (status.dwCurrentState == SERVICE_STOPPED) {
        CString strReason;
        strReason.Format(msg::kServiceStoppedDuringStart, status.dwWin32ExitCode, status.dwServiceSpecificExitCode);
        // The service manager's own codes (a missing executable, a service
        // that would not start) have a text.
        if (status.dwWin32ExitCode != NO_ERROR && status.dwWin32ExitCode != ERROR_SERVICE_SPECIFIC_ERROR) {
            strReason += L"\r\n\r\n" + AfxFormatSystemError(status.dwWin32ExitCode);
        }
        FailStart(strReason, false);
        return;
    }
    const unsigned nPort = EffectiveListenPort(m_strPort);
    if (status.dwCurrentState == SERVICE_RUNNING) {
        m_bRan = true;
        // Port 0: the service took a port of the system's choice.
        GreetingResult greeting = nPort == 0 ? GreetingReceived : m_probe.Poll();
        if (greeting == GreetingReceived) {
            m_probe.End();
            EndOperation(ServerRunning, CServerResult::Success());
            return;
        }
        if (greeting != GreetingPending) m_probe.Begin(nPort);
    }
    if (Since(m_dwAnswerStart) >= s_nAnswerTimeoutMs) {
        CString strReason;
        if (m_bRan) {
            strReason.Format(msg::kServiceNotAnswering, nPort, (s_nAnswerTimeoutMs + 999) / 1000);
        } else {
            strReason = msg::kServiceStartFailed;
        }
        FailStart(strReason, true);
    }
}

// A start that failed ends here: a service left starting or running without
// answering would hold the port, so it is asked to stop first.
void CServiceController::FailStart(const CString& strReason, bool bStopService)
{
    m_probe.End();
    m_strFailure = strReason;
    const CString strLog = LogErrorsOfThisRun(kMessageBoxLogQuote);
    if (!strLog.IsEmpty()) m_strFailure += CString(msg::kServiceLogHeading) + strLog;
    if (!bStopService) {
        SERVICE_STATUS status = {};
        EndOperation(QueryStatus(status) ? StateOf(status.dwCurrentState) : ServerStopped,
                     CServerResult::Failure(strReason));
        return;
    }
    m_bStopRequested = true;
    SetState(ServerStopping);
    SetPhase(PhaseStoppingFailedStart, 0);
    SendStopOfFailedStart();
}

void CServiceController::SendStopOfFailedStart()
{
    m_window.KillTimer(kTickTimer);
    std::shared_ptr<CServiceConnection> pConnection = m_pConnection;
    const BOOL bQueued = RunInBackground<ControlResult>(
        m_window.Mailbox(),
        [pConnection] {
            ControlResult r;
            SERVICE_STATUS status = {};
            r.bOk = ServiceControlManager().ControlService(pConnection->Service(), SERVICE_CONTROL_STOP, &status);
            r.dwError = r.bOk ? ERROR_SUCCESS : ::GetLastError();
            return r;
        },
        [this](const ControlResult& r) { OnStopOfFailedStartReturned(r.bOk, r.dwError); });
    if (!bQueued) OnStopOfFailedStartReturned(FALSE, ::GetLastError());
}

void CServiceController::OnStopOfFailedStartReturned(BOOL bSent, DWORD dwError)
{
    if (m_phase != PhaseStoppingFailedStart) return;
    if (!bSent && StopNotAcceptedYet(dwError) && Since(m_dwPhaseStart) < kFailedStartStopWaitMs) {
        // Still starting: ask again in a moment.
        m_window.After(kTickTimer, kStopRetryMs, [this] { SendStopOfFailedStart(); });
        return;
    }
    SetPhase(PhaseAwaitingStopAfterFailure, kSlowTickMs);
    AwaitStopAfterFailure();
}

void CServiceController::AwaitStopAfterFailure()
{
    SERVICE_STATUS status = {};
    const bool bQueried = QueryStatus(status);
    if (bQueried && status.dwCurrentState != SERVICE_STOPPED && Since(m_dwPhaseStart) < kFailedStartStopWaitMs) {
        return;
    }
    EndOperation(bQueried ? StateOf(status.dwCurrentState) : ServerStopped, CServerResult::Failure(m_strFailure));
}
