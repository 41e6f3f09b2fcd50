// "Users and access..." of the tray menu: the root's users and who may read
// or write, for the root the dialog shows.
#include "dialog/DepotwardenDlg.h"

#include "dialog/Messages.h"
#include "elevation/Elevation.h"
#include "usersdialog/UsersDlg.h"
#include "resource.h"

namespace {

// The administrator's one-time grant, as an elevated run of the program.
class CElevatedAccessFiles : public IAccessFilesElevation {
public:
    DWORD GrantAccessFiles(HWND hWndOwner, const CString& strRoot, CString& strReason) override
    {
        // The elevated run takes only absolute paths; the dialog writes
        // relative to the current folder, so the grant names the same one.
        wchar_t szFull[MAX_PATH * 2];
        const DWORD n = ::GetFullPathNameW(strRoot, MAX_PATH * 2, szFull, nullptr);
        const CString strFull = n > 0 && n < MAX_PATH * 2 ? CString(szFull) : strRoot;
        const ElevatedResult result = RunElevated(elevated::GrantAccessFiles(strFull), hWndOwner);
        strReason = result.strReason;
        return result.dwError;
    }
};

}  // namespace

void CDepotwardenDlg::OnTrayUsers()
{
    // One question at a time, as for a new repository.
    if (m_bExitRequested || m_repositoryCreation.IsRunning() || !::IsWindowEnabled(m_hWnd)) return;
    UpdateData(TRUE);
    if (m_strRepositoryRoot.IsEmpty()) {
        MessageBox(msg::kSelectRoot, nullptr, MB_OK);
        return;
    }
    CElevatedAccessFiles elevation;
    CUsersDlg dlg(m_strRepositoryRoot, this, &elevation);
    dlg.DoModal();
}
