#include "dialog/NewRepositoryDlg.h"


#include "dialog/Messages.h"
#include "resource.h"
#include "repository/RepositoryCreation.h"

CNewRepositoryDlg::CNewRepositoryDlg(const CString& strRoot, CWnd* pParent)
    : CDialog(IDD_NEW_REPOSITORY, pParent), m_strRoot(strRoot)
{
}

BEGIN_MESSAGE_MAP(CNewRepositoryDlg, CDialog)
END_MESSAGE_MAP()

BOOL CNewRepositoryDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_NEWREPO_ROOT, m_strRoot);
    ::SendDlgItemMessageW(m_hWnd, IDC_NEWREPO_NAME, EM_LIMITTEXT, kMaxRepositoryName, 0);
    // The focus goes to the name, the first control that takes it.
    return TRUE;
}

void CNewRepositoryDlg::OnOK()
{
    CString strName;
    GetDlgItemText(IDC_NEWREPO_NAME, strName);
    const CString strReason = CheckRepositoryName(m_strRoot, strName);
    if (!strReason.IsEmpty()) {
        MessageBox(strReason, msg::kError, MB_OK);
        HWND hEdit = ::GetDlgItem(m_hWnd, IDC_NEWREPO_NAME);
        ::SetFocus(hEdit);
        ::SendMessageW(hEdit, EM_SETSEL, 0, -1);
        return;
    }
    m_strName = strName;
    EndDialog(IDOK);
}
