// What the controllers report: the state to show, the end of a start or stop,
// and a server that stopped by itself (a balloon).
#include "dialog/DepotwardenDlg.h"

#include <vector>

#include "dialog/Messages.h"

namespace {

// Characters the balloon's text holds, terminator excluded.
constexpr int kBalloonTextLength = sizeof(NOTIFYICONDATAW::szInfo) / sizeof(wchar_t) - 1;

// The heading (the first line) and as many of the last lines after it as fit
// into a balloon: the newest line usually says why the server ended.
CString BalloonText(const CString& strDetails)
{
    if (strDetails.GetLength() <= kBalloonTextLength) return strDetails;
    std::vector<CString> lines;
    int nStart = 0;
    for (;;) {
        const int nEnd = strDetails.Find(L"\r\n", nStart);
        lines.push_back(nEnd < 0 ? strDetails.Mid(nStart) : strDetails.Mid(nStart, nEnd - nStart));
        if (nEnd < 0) break;
        nStart = nEnd + 2;
    }
    const CString& strHeading = lines.front();
    for (size_t nFirst = 2; nFirst < lines.size(); ++nFirst) {
        CString strText = strHeading;
        for (size_t i = nFirst; i < lines.size(); ++i) strText += L"\r\n" + lines[i];
        if (strText.GetLength() <= kBalloonTextLength) return strText;
    }
    // Not even the last line fits: keep its end.
    const int nRoom = kBalloonTextLength - strHeading.GetLength() - 3;
    if (lines.size() < 2 || nRoom <= 0) return strHeading.Left(kBalloonTextLength);
    return strHeading + L"\r\n\x2026" + lines.back().Right(nRoom);
}

}  // namespace

void CDepotwardenDlg::OnServerStateChanged(RunMode mode)
{
    if (mode != m_runMode || m_bExitRequested) return;
    PresentServerState();
}

void CDepotwardenDlg::OnServerOperationFinished(RunMode mode, ServerOperation operation, const CServerResult& result)
{
    if (mode != m_runMode || m_bExitRequested) return;
    m_bReportingOperation = true;
    IServerControl::Done done;
    done.swap(m_serverControlDone);
    if (done) {
        // The backups dialog tells how its restore went, this failure with it.
        if (result.Succeeded()) {
            if (operation == OperationStart) {
                OnStartSucceeded();
            } else {
                UpdateData(FALSE);
            }
        }
        m_bReportingOperation = false;
        done(result);
        return;
    }
    if (operation == OperationStart) {
        if (result.Succeeded()) {
            OnStartSucceeded();
        } else {
            ReportStartFailure(mode, result);
        }
    } else {
        if (result.Succeeded()) {
            UpdateData(FALSE);
        } else {
            ReportStopFailure(mode, result);
        }
    }
    m_bReportingOperation = false;
}

void CDepotwardenDlg::OnServerStoppedUnexpectedly(RunMode mode, const CString& strDetails)
{
    if (mode != m_runMode || m_bExitRequested) return;
    m_trayIcon.ShowBalloon(msg::kBalloonTitle, BalloonText(strDetails), NIIF_WARNING);
}
