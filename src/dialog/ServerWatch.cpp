// Watching the server between operations, so that a server that ends or
// starts behind the program's back is shown as it is: the child process
// through a system wait on its handle, the service through status-change
// notifications (or a slow poll where the system has none).
#include "dialog/DepotwardenDlg.h"

#include "dialog/Messages.h"
#include "resource.h"

namespace {

constexpr UINT kServicePollIntervalMs = 2000;
// Lines of the server's output a balloon quotes at most.
constexpr int kReportedOutputLines = 5;
// Characters the balloon's text holds, terminator excluded.
constexpr int kBalloonTextLength = sizeof(NOTIFYICONDATAW::szInfo) / sizeof(wchar_t) - 1;

// The heading and as many of the output's last lines as fit into a balloon,
// the newest line kept first: it usually says why the server ended.
CString BalloonText(const CString& strHeading, const CServerProcess& process)
{
    for (int nLines = kReportedOutputLines; nLines > 0; --nLines) {
        CString strOutput = process.OutputTail(nLines);
        if (strOutput.IsEmpty()) return strHeading;
        CString strText = strHeading + L"\r\n" + strOutput;
        if (strText.GetLength() <= kBalloonTextLength) return strText;
    }
    // Not even the last line fits: keep its end.
    CString strLast = process.OutputTail(1);
    const int nRoom = kBalloonTextLength - strHeading.GetLength() - 3;
    if (nRoom <= 0) return strHeading;
    return strHeading + L"\r\n\x2026" + strLast.Right(nRoom);
}

}  // namespace

LRESULT CDepotwardenDlg::OnServerProcessEnded(WPARAM wParam, LPARAM)
{
    // A message from an earlier watch (the server was stopped or replaced since) is stale.
    if (!m_processInfo.IsStarted() || wParam != m_processInfo.WatchCookie()) return 0;
    DWORD dwExitCode = 0;
    if (!m_processInfo.HasExited(&dwExitCode)) return 0;
    // Releasing waits, briefly, for the last of the output to arrive.
    m_processInfo.Release();
    CString strHeading;
    strHeading.Format(msg::kBalloonProcessEnded, dwExitCode);
    OnServerEndedUnexpectedly(BalloonText(strHeading, m_processInfo));
    ShowServerState(RunModeNormal, FALSE);
    ApplyControlLayout(LayoutStopped);
    return 0;
}

void CDepotwardenDlg::OnServerEndedUnexpectedly(const CString& strDetails)
{
    m_trayIcon.ShowBalloon(msg::kBalloonTitle, strDetails, NIIF_WARNING);
}

void CDepotwardenDlg::WatchService()
{
    StopWatchingService();
    if (!m_serviceWatch.Start(m_hWnd, WM_SERVICE_STATUS_CHANGED)) {
        SetTimer(m_hWnd, IDT_SERVICE_POLL, kServicePollIntervalMs, nullptr);
    }
}

void CDepotwardenDlg::StopWatchingService()
{
    m_serviceWatch.Stop();
    if (m_hWnd != nullptr) ::KillTimer(m_hWnd, IDT_SERVICE_POLL);
}

LRESULT CDepotwardenDlg::OnServiceStatusChanged(WPARAM, LPARAM)
{
    if (!m_bServiceMode) return 0;
    m_serviceWatch.Rearm();
    SERVICE_STATUS status = {};
    if (!CServiceWatch::QueryStatus(status)) {
        // The service is gone (deleted behind our back): nothing runs any more.
        status.dwCurrentState = SERVICE_STOPPED;
    }
    if (status.dwCurrentState == SERVICE_RUNNING && !m_bServiceShownRunning) {
        ShowServerState(RunModeService, TRUE, m_strRepositoryRoot);
        ApplyControlLayout(LayoutRunning);
        m_bServiceShownRunning = true;
        m_bServiceStopRequested = false;
    } else if (status.dwCurrentState == SERVICE_STOPPED && m_bServiceShownRunning) {
        if (!m_bServiceStopRequested) {
            CString strDetails;
            strDetails.Format(msg::kBalloonServiceEnded, status.dwWin32ExitCode, status.dwServiceSpecificExitCode);
            OnServerEndedUnexpectedly(strDetails);
        }
        ShowServerState(RunModeService, FALSE);
        ApplyControlLayout(LayoutStopped);
        m_bServiceShownRunning = false;
        m_bServiceStopRequested = false;
    }
    return 0;
}

void CDepotwardenDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == IDT_SERVICE_POLL) {
        OnServiceStatusChanged(0, 0);
        return;
    }
    CDialog::OnTimer(nIDEvent);
}
