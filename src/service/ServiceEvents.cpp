// The watch between operations: the service manager's notifications (the
// slow poll where there are none) show a service that starts or stops behind
// the program's back, and the errors its log holds for the present run.
#include "service/ServiceController.h"

#include "common/BackgroundCall.h"
#include "common/ServerMessages.h"
#include "log/ServerLog.h"
#include "service/ServiceControlInternals.h"

using namespace servicecontrol;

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
