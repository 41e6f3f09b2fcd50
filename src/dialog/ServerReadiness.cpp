// Whether a server can start and does answer: the port must be free of other
// listeners before the start, and "running" is shown only once the server's
// greeting has arrived.
#include "dialog/DepotwardenDlg.h"

#include "dialog/Messages.h"
#include "server/ListenPort.h"
#include "server/PortOwner.h"
#include "server/ServerGreeting.h"
#include "server/ServiceControlManager.h"

namespace {

// One greeting probe may take this long; between probes the thread rests.
constexpr DWORD kProbeMs = 250;
constexpr DWORD kPauseMs = 20;
// Lines of the server's output quoted in a refusal.
constexpr int kReportedOutputLines = 10;
// With port 0 the server takes a port of the system's choice, which nobody
// can be pointed to: a server that stays up this long counts as running.
constexpr DWORD kPortZeroSettleMs = 1000;

// Adds what the server wrote, when it wrote anything, to a refusal's text.
void AppendServerOutput(CString& strReason, const CServerProcess& process)
{
    CString strOutput = process.OutputTail(kReportedOutputLines);
    if (!strOutput.IsEmpty()) strReason += CString(msg::kServerOutputHeading) + strOutput;
}

bool TimeIsUp(DWORD dwStart, DWORD dwTimeout)
{
    return ::GetTickCount() - dwStart >= dwTimeout;
}

}  // namespace

BOOL CDepotwardenDlg::CheckPortFree(const CString& strPort, CString& strOwner)
{
    PortListener listener;
    if (!FindPortListener(EffectiveListenPort(strPort), listener)) return TRUE;
    strOwner = DescribeListener(listener);
    return FALSE;
}

// Waits, bounded by s_nServerAnswerTimeout, for the started child to greet on
// its port. On FALSE strReason says why, with the end of the child's output;
// a child that ended is released, one that is still up is left to the caller.
BOOL CDepotwardenDlg::WaitForServerAnswer(const CString& strPort, CServerProcess* pProcess, CString& strReason)
{
    const unsigned nPort = EffectiveListenPort(strPort);
    const DWORD dwTimeout = s_nServerAnswerTimeout;
    const DWORD dwStart = ::GetTickCount();
    for (;;) {
        DWORD dwExitCode = 0;
        if (pProcess != nullptr && pProcess->HasExited(&dwExitCode)) {
            // Releasing waits (briefly) for the last of its output.
            pProcess->Release();
            strReason.Format(msg::kServerEndedAtOnce, dwExitCode);
            AppendServerOutput(strReason, *pProcess);
            return FALSE;
        }
        if (nPort == 0) {
            if (TimeIsUp(dwStart, kPortZeroSettleMs)) return TRUE;
        } else if (ProbeServerGreeting(nPort, kProbeMs) == GreetingReceived) {
            return TRUE;
        }
        if (TimeIsUp(dwStart, dwTimeout)) {
            strReason.Format(msg::kServerDidNotAnswer, nPort, (dwTimeout + 999) / 1000);
            if (pProcess != nullptr) {
                // It has run all this time, so its output has been read along.
                pProcess->PumpOutput();
                AppendServerOutput(strReason, *pProcess);
            }
            return FALSE;
        }
        // Alertable, so the server's output keeps being read meanwhile.
        ::SleepEx(kPauseMs, TRUE);
    }
}

// Waits, bounded, for a started service to run and answer on its port. A
// service that reaches STOPPED without having run has failed, whatever its
// exit code says (svnserve reports a failed start with 0).
BOOL CDepotwardenDlg::WaitForServiceAnswer(SC_HANDLE hService, const CString& strPort, CString& strReason)
{
    const unsigned nPort = EffectiveListenPort(strPort);
    const DWORD dwTimeout = s_nServerAnswerTimeout;
    IServiceControlManager& scm = ServiceControlManager();
    const DWORD dwStart = ::GetTickCount();
    bool bRunning = false;
    for (;;) {
        SERVICE_STATUS status = {};
        if (!scm.QueryServiceStatus(hService, &status)) {
            strReason = CString(msg::kServiceStartFailed) + L"\r\n\r\n" + AfxFormatSystemError(::GetLastError());
            return FALSE;
        }
        if (status.dwCurrentState == SERVICE_STOPPED) {
            strReason.Format(msg::kServiceStoppedDuringStart, status.dwWin32ExitCode,
                             status.dwServiceSpecificExitCode);
            // The service manager's own codes (a missing executable, a
            // service that would not start) have a text.
            if (status.dwWin32ExitCode != NO_ERROR && status.dwWin32ExitCode != ERROR_SERVICE_SPECIFIC_ERROR) {
                strReason += L"\r\n\r\n" + AfxFormatSystemError(status.dwWin32ExitCode);
            }
            return FALSE;
        }
        if (status.dwCurrentState == SERVICE_RUNNING) {
            bRunning = true;
            // Port 0: the service took a port of the system's choice.
            if (nPort == 0 || ProbeServerGreeting(nPort, kProbeMs) == GreetingReceived) return TRUE;
        }
        if (TimeIsUp(dwStart, dwTimeout)) {
            if (bRunning) {
                strReason.Format(msg::kServiceNotAnswering, nPort, (dwTimeout + 999) / 1000);
            } else {
                strReason = msg::kServiceStartFailed;
            }
            return FALSE;
        }
        ::SleepEx(kPauseMs, TRUE);
    }
}
