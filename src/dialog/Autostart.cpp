// Autostart: the check box, the "Autorun" setting, the Run value and, in the
// Service run mode, the service's start type.
#include "dialog/DepotwardenDlg.h"

#include "dialog/Messages.h"
#include "resource.h"
#include "elevation/Elevation.h"
#include "server/ServerProbe.h"
#include "settings/AutostartCommandLine.h"
#include "settings/RunKey.h"
#include "settings/Settings.h"

CString CDepotwardenDlg::GetAutostartCommandLine() const
{
    return ProgramAutostartCommandLine();
}

// Both routines store the dialog's root and port text (unchecked: the port
// is refused only when a server starts) and the "Autorun" value.
void CDepotwardenDlg::StoreAutostartSettings(int nAutorun)
{
    CWinApp* pApp = AfxGetApp();
    UpdateData(TRUE);
    pApp->WriteProfileString(settings::kSection, settings::kRepositoryPath, m_strRepositoryRoot);
    UpdateData(FALSE);
    CString strPort;
    GetDlgItemText(IDC_PORT, strPort);
    pApp->WriteProfileString(settings::kSection, settings::kListenPort, strPort);
    pApp->WriteProfileInt(settings::kSection, settings::kAutorun, nAutorun);
}

void CDepotwardenDlg::EnableAutostart()
{
    CString strCommandLine = GetAutostartCommandLine();
    StoreAutostartSettings(1);
    // Machine-wide where allowed, else for this user: either way the program
    // starts at this user's next log-on.
    WriteRunValue(strCommandLine);
}

void CDepotwardenDlg::DisableAutostart(bool bForEveryUser)
{
    if (!bForEveryUser) {
        // The start-up finding this user's setting off: a machine-wide entry
        // may be another user's, and stays.
        StoreAutostartSettings(0);
        DeleteUserRunValue();
        return;
    }
    if (DeleteRunValue() == ERROR_ACCESS_DENIED) {
        // Registered for every user by an administrator: removing that takes
        // the rights, asked for now; without them it stays, and the box says so.
        const ElevatedResult removed = RunElevated(elevated::DeleteRunValue(), m_hWnd);
        if (!removed.Succeeded()) {
            CheckDlgButton(IDC_AUTORUN, BST_CHECKED);
            CString strText;
            strText.Format(msg::kRunValueStays, removed.strReason.GetString());
            MessageBox(strText, msg::kError, MB_OK);
            return;
        }
    }
    StoreAutostartSettings(0);
}

void CDepotwardenDlg::OnAutorun()
{
    const bool bChecked = IsDlgButtonChecked(IDC_AUTORUN) == BST_CHECKED;

    if (m_runMode == RunModeService) {
        // The service's start type alone: the service starts with Windows,
        // nobody needs to log on. When it cannot be changed, the box goes back.
        CServerResult result = m_serviceServer.SetStartType(bChecked ? SERVICE_AUTO_START : SERVICE_DEMAND_START);
        if (result.IsFailed()) {
            CheckDlgButton(IDC_AUTORUN, bChecked ? BST_UNCHECKED : BST_CHECKED);
            MessageBox(result.Reason(), msg::kError, MB_OK);
        }
        return;
    }

    if (!ProbeServerExecutable(m_strServerPath)) {
        if (!PickServerExecutable(msg::kServerNotFound)) {
            CheckDlgButton(IDC_AUTORUN, BST_UNCHECKED);
            MessageBox(msg::kServerNotFound, msg::kError, MB_OK);
            return;
        }
    }
    if (m_strRepositoryRoot.IsEmpty()) {
        CheckDlgButton(IDC_AUTORUN, BST_UNCHECKED);
        MessageBox(msg::kSelectRoot, nullptr, MB_OK);
        return;
    }
    if (bChecked) {
        EnableAutostart();
    } else {
        DisableAutostart();
    }
}
