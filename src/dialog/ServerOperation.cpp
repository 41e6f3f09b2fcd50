// What the tray menu offers for running the server day to day: the server's
// log and the address to give clients; and what the user is told once a
// server has started.
#include "dialog/DepotwardenDlg.h"

#include <shellapi.h>

#include "dialog/Messages.h"
#include "resource.h"
#include "common/ClipboardText.h"
#include "log/ServerLogLocation.h"
#include "repository/ClientAddress.h"
#include "repository/RepositoryAccess.h"

namespace {

// Characters the balloon's text holds, terminator excluded.
constexpr int kBalloonTextLength = sizeof(NOTIFYICONDATAW::szInfo) / sizeof(wchar_t) - 1;

}  // namespace

// The log of the run mode in force, in the user's viewer for text files.
void CDepotwardenDlg::OnTrayOpenLog()
{
    const CString strLog = ServerLogPath(m_runMode == RunModeService ? ServerLogService : ServerLogNormal);
    CString strText;
    if (strLog.IsEmpty() || ::GetFileAttributesW(strLog) == INVALID_FILE_ATTRIBUTES) {
        strText.Format(msg::kNoLogYet, strLog.GetString());
        MessageBox(strText, nullptr, MB_OK);
        return;
    }
    HINSTANCE hResult = ::ShellExecuteW(m_hWnd, L"open", strLog, nullptr, nullptr, SW_SHOWNORMAL);
    if (reinterpret_cast<INT_PTR>(hResult) > 32) return;
    // No viewer for the file's type: Notepad is on every system.
    const CString strQuoted = L"\"" + strLog + L"\"";
    hResult = ::ShellExecuteW(m_hWnd, L"open", L"notepad.exe", strQuoted, nullptr, SW_SHOWNORMAL);
    if (reinterpret_cast<INT_PTR>(hResult) > 32) return;
    strText.Format(msg::kLogNotOpened, strLog.GetString());
    MessageBox(strText, msg::kError, MB_OK);
}

// svn://COMPUTER[:PORT]/[REPOSITORY] on the clipboard, for the user to pass on.
// The root's repositories are looked for first, without the dialog waiting.
void CDepotwardenDlg::OnTrayCopyAddress()
{
    UpdateData(TRUE);
    SurveyRoot(m_strRepositoryRoot, false, [this](const RootSurvey& survey) {
        if (!m_bExitRequested) CopyAddressOf(survey);
    });
}

void CDepotwardenDlg::CopyAddressOf(const RootSurvey& survey)
{
    CString strPort;
    GetDlgItemText(IDC_PORT, strPort);
    const CString strAddress = BuildClientAddress(ComputerNetworkName(), strPort, survey.list.repositories);
    if (strAddress.IsEmpty()) {
        MessageBox(msg::kNoAddress, msg::kError, MB_OK);
        return;
    }
    CString strProblem;
    if (!CopyTextToClipboard(m_hWnd, strAddress, strProblem)) MessageBox(strProblem, msg::kError, MB_OK);
}

void CDepotwardenDlg::TellAboutTheStartedServer()
{
    if (WarnWhenFirewallBlocks()) return;
    // A Start has just searched the root; a start from elsewhere (autostart)
    // has the root searched now, without the dialog waiting.
    if (m_startSurvey.strRoot == m_strRepositoryRoot && !m_startSurvey.strRoot.IsEmpty()) {
        ShowAccessWarnings(m_startSurvey.warnings);
        return;
    }
    SurveyRoot(m_strRepositoryRoot, true, [this](const RootSurvey& survey) {
        if (!m_bExitRequested) ShowAccessWarnings(survey.warnings);
    });
}

void CDepotwardenDlg::ShowAccessWarnings(const std::vector<RepositoryAccessFinding>& warnings)
{
    if (!warnings.empty()) {
        // A click on it opens the dialog that sets up who may commit.
        m_trayIcon.ShowBalloon(msg::kAccessTitle, FormatAccessWarnings(warnings, kBalloonTextLength), NIIF_WARNING,
                               ID_TRAY_USERS);
        return;
    }
    const CString& strProblem = Server().LogProblem();
    if (!strProblem.IsEmpty()) m_trayIcon.ShowBalloon(msg::kLogProblemTitle, strProblem, NIIF_INFO);
}
