// What the tray menu offers for running the server day to day: the server's
// log and the address to give clients; and what the user is told once a
// server has started.
#include "dialog/DepotwardenDlg.h"

#include <shellapi.h>

#include "dialog/Messages.h"
#include "resource.h"
#include "common/ClipboardText.h"
#include "common/NativePath.h"
#include "elevation/Elevation.h"
#include "log/ServerLogLocation.h"
#include "network/FirewallRule.h"
#include "network/ListenPort.h"
#include "repository/ClientAddress.h"
#include "repository/RepositoryAccess.h"
#include "server/ServerProbe.h"
#include "service/ServiceAdministration.h"

namespace {

// Characters the balloon's text holds, terminator excluded.
constexpr int kBalloonTextLength = sizeof(NOTIFYICONDATAW::szInfo) / sizeof(wchar_t) - 1;

// Whether Windows Firewall lets clients reach the server's program on the
// port; unknown (no firewall interface, or it cannot say) counts as yes.
bool FirewallBlocks(const CString& strProgram, unsigned nPort)
{
    if (strProgram.IsEmpty()) return false;
    LONG lProfiles = 0;
    const HRESULT hr = Firewall().ProfilesAllowing(NativeViewOfPath(strProgram), nPort, lProfiles);
    return SUCCEEDED(hr) && lProfiles == 0;
}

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

CString CDepotwardenDlg::ServerProgramForFirewall()
{
    if (m_runMode == RunModeService) return m_serviceServer.ServiceProgram();
    CString strFound;
    FindServerExecutable(m_strServerPath, strFound);
    return strFound;
}

// Clients on other computers get through Windows Firewall once a rule lets
// the server's program in; adding it takes administrative rights.
void CDepotwardenDlg::OnTrayAllowFirewall()
{
    const CString strProgram = ServerProgramForFirewall();
    if (strProgram.IsEmpty()) {
        MessageBox(msg::kServerNotFound, msg::kError, MB_OK);
        return;
    }
    ElevatedResult added = administration::AddFirewallRule(strProgram, kDefaultFirewallProfiles);
    if (NeedsElevation(added)) added = RunElevated(elevated::AddFirewallRule(strProgram, kDefaultFirewallProfiles), m_hWnd);
    if (!added.Succeeded()) {
        MessageBox(added.strReason, msg::kError, MB_OK);
        return;
    }
    m_trayIcon.ShowBalloon(msg::kFirewallTitle, msg::kFirewallAdded, NIIF_INFO);
}

void CDepotwardenDlg::TellAboutTheStartedServer()
{
    CString strPort;
    GetDlgItemText(IDC_PORT, strPort);
    if (FirewallBlocks(ServerProgramForFirewall(), EffectiveListenPort(strPort))) {
        m_trayIcon.ShowBalloon(msg::kFirewallTitle, msg::kFirewallMissing, NIIF_WARNING);
        return;
    }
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
        m_trayIcon.ShowBalloon(msg::kAccessTitle, FormatAccessWarnings(warnings, kBalloonTextLength), NIIF_WARNING);
        return;
    }
    const CString& strProblem = Server().LogProblem();
    if (!strProblem.IsEmpty()) m_trayIcon.ShowBalloon(msg::kLogProblemTitle, strProblem, NIIF_INFO);
}
