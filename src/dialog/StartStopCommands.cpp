// The Start and Stop buttons: they act in the run mode the radio buttons show.
#include "dialog/DepotwardenDlg.h"

#include "dialog/Messages.h"
#include "resource.h"
#include "settings/Settings.h"

void CDepotwardenDlg::OnStart()
{
    if (!UpdateData(TRUE)) return;
    if (m_strRepositoryRoot.IsEmpty()) {
        MessageBox(msg::kSelectRoot, nullptr, MB_OK);
        return;
    }
    if (GetCheckedRadioButton(IDC_MODE_NORMAL, IDC_MODE_SERVICE) == IDC_MODE_SERVICE) {
        if (!StartServerService()) {
            MessageBox(msg::kCannotStartService, nullptr, MB_OK);
            return;
        }
    } else {
        if (!StartServerProcess(m_strRepositoryRoot)) return;
    }
    AfxGetApp()->WriteProfileString(settings::kSection, settings::kRepositoryPath, m_strRepositoryRoot);
    ApplyControlLayout(LayoutRunning);
    UpdateData(FALSE);
}

void CDepotwardenDlg::OnStop()
{
    if (!UpdateData(TRUE)) return;
    if (GetCheckedRadioButton(IDC_MODE_NORMAL, IDC_MODE_SERVICE) == IDC_MODE_SERVICE) {
        if (!StopServerService()) {
            MessageBox(msg::kCannotStopService, nullptr, MB_OK);
            return;
        }
    } else {
        StopServerProcess();
    }
    ApplyControlLayout(LayoutStopped);
    UpdateData(FALSE);
}
