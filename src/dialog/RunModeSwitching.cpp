// The Normal and Service radio buttons: choosing Service creates the
// "svnserve" service, choosing Normal deletes it.
#include "dialog/DepotwardenDlg.h"

#include "dialog/Messages.h"
#include "resource.h"
#include "server/ServerCommandLine.h"
#include "server/ServerProbe.h"
#include "server/ServiceControlManager.h"
#include "server/ServiceRecovery.h"
#include "settings/Settings.h"

namespace {

void CheckRunModeButtons(CWnd* pDlg, bool bService)
{
    pDlg->CheckDlgButton(IDC_MODE_NORMAL, bService ? BST_UNCHECKED : BST_CHECKED);
    pDlg->CheckDlgButton(IDC_MODE_SERVICE, bService ? BST_CHECKED : BST_UNCHECKED);
}

}  // namespace

void CDepotwardenDlg::OnRunMode()
{
    UpdateData(TRUE);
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
        if (!m_bServiceMode) {
            MessageBox(msg::kSelectRoot, nullptr, MB_OK);
            CheckRunModeButtons(this, false);
        } else {
            CheckRunModeButtons(this, true);
        }
        return FALSE;
    }
    CString strPort;
    if (!CheckListenPort(strPort)) {
        CheckRunModeButtons(this, false);
        return FALSE;
    }
    if (!CheckRepositoryRootSafe()) {
        CheckRunModeButtons(this, false);
        return FALSE;
    }

    IServiceControlManager& scm = ServiceControlManager();
    CServiceHandle hSCManager(scm.OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!hSCManager) {
        MessageBox(msg::kCannotOpenScm, msg::kError, MB_OK);
        CheckRunModeButtons(this, false);
        return FALSE;
    }

    // Existence check: the wanted run mode may already be in force.
    {
        CServiceHandle hExisting(scm.OpenService(hSCManager, kServiceName, 0xF003F));
        if (hExisting) return FALSE;
    }

    if (!PickServerExecutable(msg::kSelectServer)) {
        MessageBox(msg::kServerNotFound, msg::kError, MB_OK);
        CheckRunModeButtons(this, false);
        return FALSE;
    }

    CString strBinaryPath = BuildServiceCommandLine(m_strServerPath, m_strRepositoryRoot, strPort);
    if (strBinaryPath.GetLength() > kMaxServiceCommandLine) {
        CString strText;
        strText.Format(msg::kCommandLineTooLong, strBinaryPath.GetLength(), kMaxServiceCommandLine);
        MessageBox(strText, msg::kError, MB_OK);
        CheckRunModeButtons(this, false);
        return FALSE;
    }
    DWORD dwStartType = IsDlgButtonChecked(IDC_AUTORUN) ? SERVICE_AUTO_START : SERVICE_DEMAND_START;
    CServiceHandle hService(scm.CreateService(hSCManager, kServiceName, kServiceDisplayName,
                                              SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, dwStartType,
                                              SERVICE_ERROR_NORMAL, strBinaryPath, nullptr, nullptr,
                                              kServiceDependencies, nullptr, nullptr));
    if (!hService) {
        MessageBox(msg::kCannotCreateService, msg::kError, MB_OK);
        CheckRunModeButtons(this, false);
        return FALSE;
    }
    // A crashed server is restarted by the service manager.
    SetServiceRecovery(hService);
    MessageBox(msg::kSuccessCreateService, nullptr, MB_OK);
    hService.Close();
    hSCManager.Close();

    m_chkAutorun.SetWindowText(msg::kAutorunService);
    m_bServiceMode = TRUE;
    m_bServiceShownRunning = false;
    WatchService();
    return TRUE;
}

BOOL CDepotwardenDlg::SwitchToNormalMode()
{
    if (m_strRepositoryRoot.IsEmpty()) {
        if (m_bServiceMode) {
            MessageBox(msg::kSelectRoot, nullptr, MB_OK);
            CheckRunModeButtons(this, true);
        } else {
            CheckRunModeButtons(this, false);
        }
        return FALSE;
    }
    CString strPort;
    if (!CheckListenPort(strPort)) {
        CheckRunModeButtons(this, true);
        return FALSE;
    }

    IServiceControlManager& scm = ServiceControlManager();
    CServiceHandle hSCManager(scm.OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!hSCManager) {
        MessageBox(msg::kCannotOpenScm, msg::kError, MB_OK);
        CheckRunModeButtons(this, true);
        return FALSE;
    }

    {
        CServiceHandle hService(scm.OpenService(hSCManager, kServiceName, 0xF003F));
        if (!hService) return FALSE;
        StopWatchingService();
        if (!scm.DeleteService(hService)) MessageBox(msg::kFailDeleteService, nullptr, MB_OK);
    }
    hSCManager.Close();
    m_chkAutorun.SetWindowText(msg::kAutorunProgram);

    if (IsDlgButtonChecked(IDC_AUTORUN) && !ProbeServerExecutable(m_strServerPath)) {
        if (!PickServerExecutable(msg::kServerNotFound)) {
            CheckDlgButton(IDC_AUTORUN, BST_UNCHECKED);
            MessageBox(msg::kServerNotFound, msg::kError, MB_OK);
            return FALSE;
        }
    }

    m_bServiceMode = FALSE;
    return TRUE;
}
