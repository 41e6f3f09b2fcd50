// The Normal and Service radio buttons: choosing Service creates the
// "svnserve" service, choosing Normal deletes it. The run mode in force is
// kept in one place (m_runMode); the buttons show it again after a switch
// that did not happen.
#include "dialog/DepotwardenDlg.h"

#include "dialog/Messages.h"
#include "resource.h"
#include "server/ServerCommandLine.h"
#include "server/ServerProbe.h"
#include "settings/Settings.h"

namespace {

void CheckRunModeButtons(CWnd* pDlg, RunMode mode)
{
    pDlg->CheckDlgButton(IDC_MODE_NORMAL, mode == RunModeService ? BST_UNCHECKED : BST_CHECKED);
    pDlg->CheckDlgButton(IDC_MODE_SERVICE, mode == RunModeService ? BST_CHECKED : BST_UNCHECKED);
}

}  // namespace

void CDepotwardenDlg::OnRunMode()
{
    UpdateData(TRUE);
    if (IsBusy()) {
        CheckRunModeButtons(this, m_runMode);
        return;
    }
    if (GetCheckedRadioButton(IDC_MODE_NORMAL, IDC_MODE_SERVICE) == IDC_MODE_SERVICE) {
        SwitchToServiceMode();
    } else {
        SwitchToNormalMode();
    }
    AfxGetApp()->WriteProfileString(settings::kSection, settings::kRepositoryPath, m_strRepositoryRoot);
}

BOOL CDepotwardenDlg::SwitchToServiceMode()
{
    if (m_strRepositoryRoot.IsEmpty()) {
        if (m_runMode != RunModeService) MessageBox(msg::kSelectRoot, nullptr, MB_OK);
        CheckRunModeButtons(this, m_runMode);
        return FALSE;
    }
    CString strPort;
    if (!CheckListenPort(strPort)) {
        CheckRunModeButtons(this, m_runMode);
        return FALSE;
    }
    CServerResult rootCheck = CheckRepositoryRoot(m_strRepositoryRoot);
    if (rootCheck.IsFailed()) {
        MessageBox(rootCheck.Reason(), msg::kError, MB_OK);
        CheckRunModeButtons(this, m_runMode);
        return FALSE;
    }

    bool bExists = false;
    CServerResult result = m_serviceServer.Exists(bExists);
    if (result.IsFailed()) {
        MessageBox(result.Reason(), msg::kError, MB_OK);
        CheckRunModeButtons(this, m_runMode);
        return FALSE;
    }
    // The wanted run mode may already be in force.
    if (bExists) {
        if (m_runMode != RunModeService) {
            // A service made behind our back: take it over.
            m_runMode = RunModeService;
            m_chkAutorun.SetWindowText(msg::kAutorunService);
            m_serviceServer.Detect();
            PresentServerState();
        }
        return FALSE;
    }

    if (!PickServerExecutable(msg::kSelectServer)) {
        MessageBox(msg::kServerNotFound, msg::kError, MB_OK);
        CheckRunModeButtons(this, m_runMode);
        return FALSE;
    }
    ServerSettings settings;
    settings.strExecutable = m_strServerPath;
    settings.strRepositoryRoot = m_strRepositoryRoot;
    settings.strPort = strPort;
    settings.dwStartType = IsDlgButtonChecked(IDC_AUTORUN) ? SERVICE_AUTO_START : SERVICE_DEMAND_START;
    // The service's checks (who may change the program and the
    // repositories) ask through GoOnDespite; a No there gives no reason.
    result = m_serviceServer.Create(settings);
    if (result.IsFailed()) {
        if (!result.Reason().IsEmpty()) MessageBox(result.Reason(), msg::kError, MB_OK);
        CheckRunModeButtons(this, m_runMode);
        return FALSE;
    }
    MessageBox(msg::kSuccessCreateService, nullptr, MB_OK);
    if (!result.Reason().IsEmpty()) MessageBox(result.Reason(), msg::kWarning, MB_OK | MB_ICONWARNING);

    m_chkAutorun.SetWindowText(msg::kAutorunService);
    m_runMode = RunModeService;
    m_serviceServer.Watch();
    PresentServerState();
    return TRUE;
}

BOOL CDepotwardenDlg::SwitchToNormalMode()
{
    if (m_strRepositoryRoot.IsEmpty()) {
        if (m_runMode == RunModeService) MessageBox(msg::kSelectRoot, nullptr, MB_OK);
        CheckRunModeButtons(this, m_runMode);
        return FALSE;
    }
    CString strPort;
    if (!CheckListenPort(strPort)) {
        CheckRunModeButtons(this, m_runMode);
        return FALSE;
    }

    bool bExisted = false;
    CServerResult result = m_serviceServer.Delete(bExisted);
    if (result.IsFailed()) {
        // Not deleted: the service stays, and so does the Service run mode.
        MessageBox(result.Reason(), bExisted ? nullptr : msg::kError, MB_OK);
        CheckRunModeButtons(this, m_runMode);
        if (m_runMode == RunModeService) m_serviceServer.Watch();
        return FALSE;
    }
    // Without a service the Normal run mode is in force.
    const bool bWasServiceMode = m_runMode == RunModeService;
    m_runMode = RunModeNormal;
    if (!bExisted && !bWasServiceMode) return FALSE;
    m_chkAutorun.SetWindowText(msg::kAutorunProgram);
    PresentServerState();

    if (IsDlgButtonChecked(IDC_AUTORUN) && !ProbeServerExecutable(m_strServerPath)) {
        if (!PickServerExecutable(msg::kServerNotFound)) {
            CheckDlgButton(IDC_AUTORUN, BST_UNCHECKED);
            MessageBox(msg::kServerNotFound, msg::kError, MB_OK);
            return FALSE;
        }
    }
    return TRUE;
}

// Only the user's explicit Yes (the default is No) goes on.
bool CDepotwardenDlg::GoOnDespite(const CString& strWarning)
{
    return MessageBox(strWarning, msg::kWarning, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}
