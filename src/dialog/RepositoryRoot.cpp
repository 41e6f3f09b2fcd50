// The repository root: the folder picker behind "..." and the edit's change
// handler, which keeps the member current and Start disabled while it is empty.
#include "dialog/DepotwardenDlg.h"

#include "dialog/Messages.h"
#include "resource.h"
#include "settings/FolderBrowser.h"

namespace {
// Folders only, ancestors of file-system folders, an edit field, the newer style.
constexpr UINT kFolderPickerFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
static_assert(kFolderPickerFlags == 0x59, "picker flags");
}  // namespace

void CDepotwardenDlg::OnBrowse()
{
    CFolderBrowser browser;
    browser.m_ulFlags = kFolderPickerFlags;
    if (browser.Browse(m_hWnd, m_strFolder) != 2) return;
    UpdateData(TRUE);
    m_strRepositoryRoot = m_strFolder;
    m_btnStart.EnableWindow(TRUE);
    UpdateData(FALSE);
}

void CDepotwardenDlg::OnRepositoryChange()
{
    UpdateData(TRUE);
    if (m_strRepositoryRoot.IsEmpty()) {
        MessageBox(msg::kSelectRoot, nullptr, MB_OK);
        m_btnStart.EnableWindow(FALSE);
    } else {
        m_btnStart.EnableWindow(TRUE);
    }
}
