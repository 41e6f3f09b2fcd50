#include "server/ProcessController.h"

#include "common/ServerMessages.h"
#include "network/ListenPort.h"
#include "network/PortOwner.h"
#include "server/ServerCommandLine.h"

namespace {

constexpr UINT_PTR kTickTimer = 1;
// How often a start or stop in progress looks again.
constexpr UINT kTickMs = 10;
constexpr UINT kProcessEndedMessage = WM_APP + 1;
// How long a terminated server may take to end.
constexpr DWORD kEndWaitMs = 5000;
// How long the port of an ended server may stay taken: a server whose
// listening socket lives in a helper process of its own lets go of it a
// little after its own end.
constexpr DWORD kPortReleaseWaitMs = 3000;
// After the process has ended, how long its last output may take to arrive.
// The pipe normally reports its end at once; on a busy machine the end of
// the process and of its pipe can be a second apart, and a shorter wait
// loses the server's own words about why it ended.
constexpr DWORD kOutputWaitMs = 2000;
// With port 0 the server takes a port of the system's choice, which nobody
// can be pointed to: a server that stays up this long counts as running.
constexpr DWORD kPortZeroSettleMs = 1000;
// Lines of the server's output quoted in a refusal and in a balloon.
constexpr int kReportedOutputLines = 10;

}  // namespace

CProcessController::CProcessController() : CServerController(RunModeNormal)
{
    m_window.OnMessage(kProcessEndedMessage, [this](WPARAM cookie, LPARAM) { OnProcessEnded(cookie); });
}

CProcessController::~CProcessController()
{
    StopTicking();
    m_process.StopWatching();
}

CServerResult CProcessController::Start(const ServerSettings& settings)
{
    if (IsBusy() || State() == ServerRunning) return CServerResult::Failure(msg::kServerBusy);

    CServerResult result = CheckRepositoryRoot(settings.strRepositoryRoot);
    if (result.IsFailed()) return result;
    result = CheckPortFree(settings.strPort);
    if (result.IsFailed()) return result;
    // The program is started from the command line as it is, and svnserve
    // makes no use of its own path; the root it reads in the ANSI code page.
    CString strRoot;
    result = ServerArgumentOf(settings.strRepositoryRoot, strRoot);
    if (result.IsFailed()) return result;
    const CString strCommandLine =
        WithServerLog(BuildProcessCommandLine(settings.strExecutable, strRoot, settings.strPort), ServerLogNormal);
    result = CheckCommandLineLength(strCommandLine, kMaxProcessCommandLine);
    if (result.IsFailed()) return result;

    DWORD dwError = 0;
    if (!m_process.Start(strCommandLine, dwError)) {
        CString strText;
        strText.Format(msg::kProcessNotCreated, AfxFormatSystemError(dwError).GetString());
        return CServerResult::Failure(strText, dwError);
    }
    m_process.WatchExit(m_window.Handle(), kProcessEndedMessage);
    m_strPort = settings.strPort;
    m_probe.SetRoot(settings.strRepositoryRoot);
    m_bHasFailure = false;
    m_strFailure.Empty();
    m_dwExitSeen = 0;

    BeginOperation(OperationStart);
    m_dwStartTick = ::GetTickCount();
    m_phase = PhaseAwaitingGreeting;
    m_dwPhaseStart = m_dwStartTick;
    if (EffectiveListenPort(m_strPort) != 0) m_probe.Begin(EffectiveListenPort(m_strPort));
    SetState(ServerStarting);
    StartTicking();
    return CServerResult::InProgress();
}

CServerResult CProcessController::Stop()
{
    if (IsBusy()) return CServerResult::Failure(msg::kServerBusy);
    if (!m_process.IsStarted()) {
        SetState(ServerStopped);
        return CServerResult::Success();
    }
    DWORD dwError = 0;
    if (!m_process.Terminate(&dwError)) return CServerResult::SystemFailure(msg::kServerNotStopped, dwError);
    BeginOperation(OperationStop);
    SetState(ServerStopping);
    m_phase = PhaseEnding;
    m_dwPhaseStart = ::GetTickCount();
    StartTicking();
    return CServerResult::InProgress();
}

void CProcessController::Abandon()
{
    StopTicking();
    m_probe.End();
    // Releasing closes the job, which ends the server.
    m_process.Terminate();
    m_process.Release();
    m_phase = PhaseIdle;
}

void CProcessController::StartTicking()
{
    m_window.SetTimer(kTickTimer, kTickMs, [this] { OnTick(); });
    // The first look need not wait for the first tick.
    OnTick();
}

void CProcessController::StopTicking()
{
    m_window.KillTimer(kTickTimer);
}

void CProcessController::OnTick()
{
    switch (m_phase) {
    case PhaseAwaitingGreeting:
        AwaitGreeting();
        break;
    case PhaseCollectingOutput:
        CollectOutputOfUnexpectedEnd();
        break;
    case PhaseEnding:
        AwaitEnd();
        break;
    case PhaseReleasingPort:
        AwaitPortRelease();
        break;
    case PhaseIdle:
        StopTicking();
        break;
    }
}

void CProcessController::AwaitGreeting()
{
    DWORD dwExitCode = 0;
    if (m_process.HasExited(&dwExitCode)) {
        // Its last words say why (a taken port, an unusable root): wait a
        // moment for them.
        if (m_dwExitSeen == 0) m_dwExitSeen = ::GetTickCount() | 1;
        if (!m_process.OutputEnded() && Since(m_dwExitSeen) < kOutputWaitMs) return;
        CString strReason;
        strReason.Format(msg::kServerEndedAtOnce, dwExitCode);
        FailStart(ReasonWithOutput(strReason));
        return;
    }
    const unsigned nPort = EffectiveListenPort(m_strPort);
    if (nPort == 0) {
        if (Since(m_dwStartTick) >= kPortZeroSettleMs) {
            m_phase = PhaseIdle;
            StopTicking();
            SetState(ServerRunning);
            FinishOperation(CServerResult::Success());
        }
        return;
    }
    switch (m_probe.Poll()) {
    case GreetingReceived:
        m_phase = PhaseIdle;
        StopTicking();
        SetState(ServerRunning);
        FinishOperation(CServerResult::Success());
        return;
    case GreetingRefused:
    case GreetingSilent:
        m_probe.Begin(nPort);
        break;
    case GreetingPending:
        break;
    }
    if (Since(m_dwStartTick) >= s_nAnswerTimeoutMs) {
        m_probe.End();
        CString strReason;
        strReason.Format(msg::kServerDidNotAnswer, nPort, (s_nAnswerTimeoutMs + 999) / 1000);
        FailStart(ReasonWithOutput(strReason));
    }
}

CString CProcessController::ReasonWithOutput(const CString& strReason) const
{
    CString strOutput = m_process.OutputTail(kReportedOutputLines);
    if (strOutput.IsEmpty()) return strReason;
    return strReason + msg::kServerOutputHeading + strOutput;
}

void CProcessController::FailStart(const CString& strReason)
{
    m_probe.End();
    m_bHasFailure = true;
    m_strFailure = strReason;
    BeginEnding();
}

void CProcessController::BeginEnding()
{
    m_process.Terminate();
    m_phase = PhaseEnding;
    m_dwPhaseStart = ::GetTickCount();
    SetState(ServerStopping);
}

void CProcessController::AwaitEnd()
{
    const bool bEnded = m_process.HasExited() != FALSE;
    if (!bEnded && Since(m_dwPhaseStart) < kEndWaitMs) return;
    m_process.Release();
    m_phase = PhaseReleasingPort;
    m_dwPhaseStart = ::GetTickCount();
    AwaitPortRelease();
}

void CProcessController::AwaitPortRelease()
{
    // A Start right after must find the port free.
    PortListener listener;
    if (FindPortListener(EffectiveListenPort(m_strPort), listener) && Since(m_dwPhaseStart) < kPortReleaseWaitMs) {
        return;
    }
    Finished();
}

void CProcessController::Finished()
{
    m_phase = PhaseIdle;
    StopTicking();
    SetState(ServerStopped);
    if (m_bHasFailure) {
        m_bHasFailure = false;
        FinishOperation(CServerResult::Failure(m_strFailure));
    } else {
        FinishOperation(CServerResult::Success());
    }
}

void CProcessController::OnProcessEnded(WPARAM cookie)
{
    // A message from an earlier watch (the server was stopped or replaced since) is stale.
    if (!m_process.IsStarted() || cookie != m_process.WatchCookie()) return;
    // During a start or stop the timer looks at the process itself.
    if (IsBusy() || m_phase != PhaseIdle) return;
    if (!m_process.HasExited(&m_dwExitCode)) return;
    m_phase = PhaseCollectingOutput;
    m_dwPhaseStart = ::GetTickCount();
    StartTicking();
}

void CProcessController::CollectOutputOfUnexpectedEnd()
{
    if (!m_process.OutputEnded() && Since(m_dwPhaseStart) < kOutputWaitMs) return;
    CString strHeading;
    strHeading.Format(msg::kBalloonProcessEnded, m_dwExitCode);
    const CString strOutput = m_process.OutputTail(kReportedOutputLines);
    m_process.Release();
    m_phase = PhaseIdle;
    StopTicking();
    SetState(ServerStopped);
    ReportUnexpectedStop(strOutput.IsEmpty() ? strHeading : strHeading + L"\r\n" + strOutput);
}
