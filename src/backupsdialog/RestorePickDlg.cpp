/*
 * Shows the copies in a list box and hands back the chosen one. A row's index is used directly as
 * the index into m_copies, so the list must keep the order in which the rows were added. OK is
 * enabled only while a row is selected.
 */
#include "backupsdialog/RestorePickDlg.h"

#include "resource.h"

CRestorePickDlg::CRestorePickDlg(const std::vector<BackupCopy>& copies, CWnd* pParent)
    : CDialog(IDD_RESTORE_PICK, pParent), m_copies(copies)
{
}

BEGIN_MESSAGE_MAP(CRestorePickDlg, CDialog)
    ON_CONTROL(LBN_SELCHANGE, IDC_RESTORE_COPIES, &CRestorePickDlg::OnSelectionChange)
    ON_CONTROL(LBN_DBLCLK, IDC_RESTORE_COPIES, &CRestorePickDlg::OnDoubleClick)
END_MESSAGE_MAP()

BOOL CRestorePickDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    HWND hList = ::GetDlgItem(m_hWnd, IDC_RESTORE_COPIES);
    for (const BackupCopy& copy : m_copies) {
        CString strLine;
        // A negative number means no revision to show, so the name stands alone.
        if (copy.nYoungest >= 0) {
            strLine.Format(L"%s (revision %ld)", copy.strName.GetString(), copy.nYoungest);
        } else {
            strLine = copy.strName;
        }
        ::SendMessageW(hList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(strLine.GetString()));
    }
    // Nothing is picked until the user picks it.
    OnSelectionChange();
    return TRUE;
}

void CRestorePickDlg::OnSelectionChange()
{
    const LRESULT nSelected = ::SendMessageW(::GetDlgItem(m_hWnd, IDC_RESTORE_COPIES), LB_GETCURSEL, 0, 0);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), nSelected != LB_ERR);
}

void CRestorePickDlg::OnDoubleClick()
{
    // Takes the same path as the OK button, with its check of the selection.
    OnOK();
}

void CRestorePickDlg::OnOK()
{
    const LRESULT nSelected = ::SendMessageW(::GetDlgItem(m_hWnd, IDC_RESTORE_COPIES), LB_GETCURSEL, 0, 0);
    // LB_ERR is -1 and must be caught before the cast to size_t turns it into a huge index.
    if (nSelected == LB_ERR || nSelected >= static_cast<LRESULT>(m_copies.size())) return;
    m_picked = m_copies[static_cast<size_t>(nSelected)];
    EndDialog(IDOK);
}
