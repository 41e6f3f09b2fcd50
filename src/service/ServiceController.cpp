// The service's start and stop, and the watch between operations.
#include "ServiceController.h"

#include "server/BackgroundCall.h"
#include "server/ListenPort.h"
#include "server/PortOwner.h"
#include "server/ServerCommandLine.h"
#include "server/Elevation.h"
#include "server/ServerLog.h"
#include "server/ServerLogRotation.h"
#include "server/ServiceAdministration.h"
#include "server/ServerMessages.h"

namespace {

constexpr UINT_PTR kTickTimer = 1;
constexpr UINT_PTR kPollTimer = 2;
constexpr UINT kWatchMessage = WM_APP + 1;
// How often a phase that waits for the service looks again.
constexpr UINT kStatusTickMs = 20;
constexpr UINT kSlowTickMs = 50;
// Pause before asking a service that could not take the stop control yet.
constexpr UINT kStopRetryMs = 100;
// How long the port of a service that has just stopped may stay taken.
constexpr DWORD kPortReleaseWaitMs = 3000;
// How long a service whose start failed is asked again to stop while it is
// still starting and cannot take the request yet, and then waited for.
constexpr DWORD kFailedStartStopWaitMs = 10000;
// The slow poll where the system has no status notifications (before Vista).
constexpr UINT kServicePollIntervalMs = 2000;

// The size past which the service's log is kept (rotated) even when that
// takes an administrator prompt.
const ULONGLONG kServiceLogBoundBytes = LogRotationPolicy().ullTotalBytes;

ULONGLONG ServerLogSize(const CString& strPath)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!::GetFileAttributesExW(strPath, GetFileExInfoStandard, &data)) return 0;
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

struct ControlResult {
    BOOL bOk = FALSE;
    DWORD dwError = ERROR_SUCCESS;
};

ServerState StateOf(DWORD dwCurrentState)
{
    switch (dwCurrentState) {
    case SERVICE_START_PENDING:
    case SERVICE_CONTINUE_PENDING:
        return ServerStarting;
    case SERVICE_RUNNING:
        return ServerRunning;
    case SERVICE_STOP_PENDING:
        return ServerStopping;
    case SERVICE_PAUSE_PENDING:
    case SERVICE_PAUSED:
        return ServerPaused;
    default:
        return ServerStopped;
    }
}

// The stop control was refused because the service cannot take it yet (it is
// still starting).
bool StopNotAcceptedYet(DWORD dwError)
{
    return dwError == ERROR_SERVICE_CANNOT_ACCEPT_CTRL || dwError == ERROR_INVALID_SERVICE_CONTROL;
}

// The service has stopped already.
bool StopNotNeeded(DWORD dwError)
{
    return dwError == ERROR_SERVICE_NOT_ACTIVE;
}

}  // namespace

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

CServerResult CServiceController::Start(const ServerSettings& settings)
{
    if (IsBusy()) return CServerResult::Failure(msg::kServerBusy);
    CServerResult result = CheckRepositoryRoot(settings.strRepositoryRoot);
    if (result.IsFailed()) return result;

    auto pConnection = std::make_shared<CServiceConnection>();
    if (!pConnection->Open(TaskStart)) {
        if (!pConnection->HasManager()) return CServerResult::Failure(msg::kCannotOpenScm, pConnection->ManagerError());
        return CServerResult::SystemFailure(msg::kServiceStartFailed, pConnection->ServiceError());
    }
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

    // The record is changed only when it differs from what the dialog says
    // (that needs administrative rights); a daily start of the same server
    // needs none. The previous log is kept where the user may, and by the
    // elevated change when the log has grown past its bound.
    CString strRecorded;
    DWORD dwRecordedStartType = 0;
    const bool bRead = ReadRecord(pConnection->Service(), strRecorded, dwRecordedStartType);
    const CString strWanted = ServiceBinaryPathFor(setup, true);
    const CString strLog = ServerLogPath(ServerLogService);
    bool bChange = !bRead || strRecorded != strWanted || dwRecordedStartType != setup.dwStartType ||
                   !IsExistingFolder(strLog.Left(strLog.ReverseFind(L'\\')));
    if (!bChange) {
        CString strProblem;
        m_strLogPath = strLog;
        m_strLogProblem.Empty();
        if (!RotateServerLog(strLog, strProblem) && ServerLogSize(strLog) > kServiceLogBoundBytes) bChange = true;
    }
    if (bChange) {
        const ElevatedResult change =
            Administer([&setup] { return administration::ReconfigureService(setup); }, elevated::ReconfigureService(setup));
        if (m_bAbandoned) return CServerResult::Failure(CString());
        if (!change.Succeeded()) return CServerResult::Failure(change.strReason, change.dwError);
        m_strLogPath = strLog;
        m_strLogProblem.Empty();
    }

    m_pConnection = pConnection;
    m_strPort = settings.strPort;
    m_strFailure.Empty();
    NoteRunBegins();
    m_bRan = false;
    m_bStopRequested = false;
    BeginOperation(OperationStart);
    SetState(ServerStarting);
    if (status.dwCurrentState == SERVICE_STOP_PENDING) {
        SetPhase(PhaseAwaitingStopped, kSlowTickMs);
    } else if (status.dwCurrentState == SERVICE_START_PENDING) {
        // Already on its way (a recovery restart): wait for it like our own.
        m_dwAnswerStart = ::GetTickCount();
        if (EffectiveListenPort(m_strPort) != 0) m_probe.Begin(EffectiveListenPort(m_strPort));
        SetPhase(PhaseAwaitingAnswer, kStatusTickMs);
    } else {
        BeginStartService();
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
            r.bOk = ServiceControlManager().StartService(pConnection->Service(), 0, nullptr);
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

CServerResult CServiceController::Stop()
{
    if (IsBusy()) return CServerResult::Failure(msg::kServerBusy);
    auto pConnection = std::make_shared<CServiceConnection>();
    if (!pConnection->Open(TaskStop)) {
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

void CServiceController::Watch()
{
    if (m_bWatching) return;
    m_bWatching = true;
    if (m_watch.Start(m_window.Handle(), kWatchMessage)) return;
    // No notifications on this system (or the service cannot be opened for
    // them): look now and then.
    m_bPolling = true;
    m_window.SetTimer(kPollTimer, kServicePollIntervalMs, [this] { OnServiceChanged(); });
}

void CServiceController::StopWatching()
{
    m_bWatching = false;
    m_watch.Stop();
    if (m_bPolling) m_window.KillTimer(kPollTimer);
    m_bPolling = false;
}

void CServiceController::OnServiceChanged(const SERVICE_STATUS* pNotified)
{
    // An operation in progress follows the service itself.
    if (IsBusy() || !m_bWatching) return;
    SERVICE_STATUS status = {};
    bool bQueried = m_watch.IsWatching() && m_watch.QueryStatus(status);
    if (!bQueried) {
        CServiceConnection connection;
        bQueried = connection.Open(TaskQueryStatus) &&
                   ServiceControlManager().QueryServiceStatus(connection.Service(), &status);
    }
    if (!bQueried) {
        // The service is gone (deleted behind our back): nothing runs any more.
        status.dwCurrentState = SERVICE_STOPPED;
        status.dwWin32ExitCode = 0;
        status.dwServiceSpecificExitCode = 0;
    }
    // By now the service may have moved on from the state the notification
    // reported (a start that fails at once is START_PENDING, then STOPPED):
    // both steps are shown.
    if (pNotified != nullptr && pNotified->dwCurrentState != 0 &&
        pNotified->dwCurrentState != status.dwCurrentState) {
        ShowStatus(*pNotified);
    }
    ShowStatus(status);
}

void CServiceController::ShowStatus(const SERVICE_STATUS& status)
{
    const ServerState state = StateOf(status.dwCurrentState);
    const ServerState previous = State();
    if (state == ServerStopped && previous != ServerStopped && previous != ServerPaused && !m_bStopRequested) {
        // The log's newest errors say why, when it has any; else the codes.
        CString strDetails = LogErrorsOfThisRun(kBalloonLogQuote);
        if (strDetails.IsEmpty()) {
            strDetails.Format(msg::kBalloonServiceEnded, status.dwWin32ExitCode, status.dwServiceSpecificExitCode);
        } else {
            strDetails = CString(msg::kBalloonServiceEndedLog) + L"\r\n" + strDetails;
        }
        SetState(state);
        ReportUnexpectedStop(strDetails);
    } else {
        SetState(state);
    }
    if ((state == ServerRunning || state == ServerStarting) && (previous == ServerStopped || previous == ServerPaused)) {
        NoteRunBegins();
    }
    if (state == ServerRunning || state == ServerStarting) m_bStopRequested = false;
}

void CServiceController::NoteRunBegins()
{
    FILETIME ft = {};
    ::GetSystemTimeAsFileTime(&ft);
    // A little early: the clocks of the log and ours are read apart.
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    t.QuadPart -= 2ull * 10000000ull;
    ft.dwLowDateTime = t.LowPart;
    ft.dwHighDateTime = t.HighPart;
    m_strRunSince = UtcLogTime(ft);
}

CString CServiceController::LogErrorsOfThisRun(const LogQuoteLimits& limits) const
{
    return QuoteLogErrorsSince(ServerLogPath(ServerLogService), m_strRunSince, limits);
}

ElevatedResult CServiceController::Administer(const std::function<ElevatedResult()>& change,
                                              const ElevatedRequest& request)
{
    ElevatedResult result = change();
    if (!NeedsElevation(result)) return result;
    return RunElevated(request, m_hWndOwner);
}

bool CServiceController::StartNeedsElevation(const ServerSettings& settings)
{
    CServiceConnection connection;
    if (!connection.Open(TaskStart)) return false;
    ServiceSetup setup;
    setup.strExecutable = ServiceExecutable(connection.Service(), settings.strExecutable);
    setup.strRepositoryRoot = settings.strRepositoryRoot;
    setup.strPort = settings.strPort;
    setup.dwStartType = settings.dwStartType;
    CString strRecorded;
    DWORD dwStartType = 0;
    if (ReadRecord(connection.Service(), strRecorded, dwStartType) &&
        strRecorded == ServiceBinaryPathFor(setup, true) && dwStartType == setup.dwStartType) {
        return false;
    }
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
