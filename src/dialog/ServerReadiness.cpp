// Whether a server can start and does answer: the port must be free of other
// listeners before the start, and "running" is shown only once the server's
// greeting has arrived.
#include "dialog/DepotwardenDlg.h"

#include "dialog/Messages.h"
#include "server/ListenPort.h"
#include "server/PortOwner.h"
#include "server/ServerGreeting.h"
#include "server/ServiceControlManager.h"

BOOL CDepotwardenDlg::CheckPortFree(const CString& strPort, CString& strOwner)
{
    PortListener listener;
    if (!FindPortListener(EffectiveListenPort(strPort), listener)) return TRUE;
    strOwner = DescribeListener(listener);
    return FALSE;
}

BOOL CDepotwardenDlg::WaitForServerAnswer(const CString& strPort, CServerProcess* pProcess, CString& strReason)
{
    const unsigned nPort = EffectiveListenPort(strPort);
    const DWORD dwStart = ::GetTickCount();
    for (;;) {
        DWORD dwExitCode = 0;
        if (pProcess != nullptr && pProcess->HasExited(&dwExitCode)) {
            pProcess->PumpOutput();
            strReason.Format(msg::kServerEndedAtOnce, dwExitCode);
            CString strOutput = pProcess->OutputTail(10);
            if (!strOutput.IsEmpty()) strReason += CString(msg::kServerOutputHeading) + strOutput;
            return FALSE;
        }
        if (ProbeServerGreeting(nPort, 250) == GreetingReceived) return TRUE;
        if (::GetTickCount() - dwStart >= s_nServerAnswerTimeout) {
            strReason.Format(msg::kServerDidNotAnswer, nPort, (s_nServerAnswerTimeout + 999) / 1000);
            if (pProcess != nullptr) {
                pProcess->PumpOutput();
                CString strOutput = pProcess->OutputTail(10);
                if (!strOutput.IsEmpty()) strReason += CString(msg::kServerOutputHeading) + strOutput;
            }
            return FALSE;
        }
        // Alertable, so the server's output keeps being read meanwhile.
        ::SleepEx(100, TRUE);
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
            return FALSE;
        }
        if (status.dwCurrentState == SERVICE_RUNNING) {
            bRunning = true;
            if (ProbeServerGreeting(nPort, 250) == GreetingReceived) return TRUE;
        }
        if (::GetTickCount() - dwStart >= dwTimeout) {
            if (bRunning) {
                strReason.Format(msg::kServiceNotAnswering, nPort, (dwTimeout + 999) / 1000);
            } else {
                strReason = msg::kServiceStartFailed;
            }
            return FALSE;
        }
        ::SleepEx(100, TRUE);
    }
}
