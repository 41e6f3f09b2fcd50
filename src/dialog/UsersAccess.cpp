// "Users and access..." of the tray menu: the root's users and who may read
// or write, for the root the dialog shows.
#include "dialog/DepotwardenDlg.h"

#include "dialog/Messages.h"
#include "usersdialog/UsersDlg.h"
#include "resource.h"

void CDepotwardenDlg::OnTrayUsers()
{
    // One question at a time, as for a new repository.
    if (m_bExitRequested || m_repositoryCreation.IsRunning() || !::IsWindowEnabled(m_hWnd)) return;
    UpdateData(TRUE);
    if (m_strRepositoryRoot.IsEmpty()) {
        MessageBox(msg::kSelectRoot, nullptr, MB_OK);
        return;
    }
    CUsersDlg dlg(m_strRepositoryRoot, this);
    dlg.DoModal();
}
