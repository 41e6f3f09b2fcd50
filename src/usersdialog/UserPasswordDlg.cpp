#include "usersdialog/UserPasswordDlg.h"


#include "common/ClipboardText.h"
#include "access/UserNameRules.h"
#include "usersdialog/UsersMessages.h"
#include "resource.h"

UINT CUserPasswordDlg::s_nClipboardMs = 60 * 1000;

namespace {

CString ItemText(HWND hDlg, int nID)
{
    const int nLength = ::GetWindowTextLengthW(::GetDlgItem(hDlg, nID));
    CString strText;
    ::GetDlgItemTextW(hDlg, nID, strText.GetBuffer(nLength + 1), nLength + 1);
    strText.ReleaseBuffer();
    return strText;
}

// Overwrites the text of a password field in memory before it goes.
void WipeField(HWND hDlg, int nID)
{
    const int nLength = ::GetWindowTextLengthW(::GetDlgItem(hDlg, nID));
    if (nLength > 0) ::SetDlgItemTextW(hDlg, nID, CString(L'x', nLength));
    ::SetDlgItemTextW(hDlg, nID, L"");
}

}  // namespace

CUserPasswordDlg::CUserPasswordDlg(const std::vector<CString>& existing, CWnd* pParent)
    : CDialog(IDD_USER_PASSWORD, pParent), m_bAdding(true), m_existing(existing)
{
}

CUserPasswordDlg::CUserPasswordDlg(const CString& strName, CWnd* pParent)
    : CDialog(IDD_USER_PASSWORD, pParent), m_bAdding(false), m_strName(strName)
{
}

CUserPasswordDlg::~CUserPasswordDlg()
{
    if (!m_strPassword.IsEmpty()) {
        ::SecureZeroMemory(m_strPassword.GetBuffer(m_strPassword.GetLength()),
                           static_cast<size_t>(m_strPassword.GetLength()) * sizeof(wchar_t));
        m_strPassword.ReleaseBuffer();
    }
}

BEGIN_MESSAGE_MAP(CUserPasswordDlg, CDialog)
    ON_BN_CLICKED(IDC_PASSWORD_GENERATE, &CUserPasswordDlg::OnGenerate)
    ON_BN_CLICKED(IDC_PASSWORD_COPY, &CUserPasswordDlg::OnCopy)
END_MESSAGE_MAP()

BOOL CUserPasswordDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    ::SetWindowTextW(m_hWnd, m_bAdding ? msg::kAddUserCaption : msg::kSetPasswordCaption);
    if (!m_bAdding) {
        SetDlgItemText(IDC_PASSWORD_NAME, m_strName);
        ::SendDlgItemMessageW(m_hWnd, IDC_PASSWORD_NAME, EM_SETREADONLY, TRUE, 0);
        ::SetFocus(::GetDlgItem(m_hWnd, IDC_PASSWORD_FIRST));
        return FALSE;
    }
    return TRUE;
}

void CUserPasswordDlg::OnGenerate()
{
    const CString strPassword = GeneratePassword();
    if (strPassword.IsEmpty()) {
        MessageBox(L"The system's random number generator is not available.", msg::kError, MB_OK);
        return;
    }
    // A generated password is shown: the user has to hand it on.
    for (int nID : {IDC_PASSWORD_FIRST, IDC_PASSWORD_SECOND}) {
        ::SendDlgItemMessageW(m_hWnd, nID, EM_SETPASSWORDCHAR, 0, 0);
        SetDlgItemText(nID, strPassword);
        ::InvalidateRect(::GetDlgItem(m_hWnd, nID), nullptr, TRUE);
    }
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PASSWORD_COPY), TRUE);
}

void CUserPasswordDlg::OnCopy()
{
    const CString strPassword = ItemText(m_hWnd, IDC_PASSWORD_FIRST);
    if (strPassword.IsEmpty()) return;
    CString strProblem;
    if (!CopyTextToClipboard(m_hWnd, strPassword, strProblem)) {
        MessageBox(strProblem, msg::kError, MB_OK);
        return;
    }
    ForgetClipboardTextLater(s_nClipboardMs);
    MessageBox(msg::kPasswordCopied, nullptr, MB_OK | MB_ICONINFORMATION);
}

void CUserPasswordDlg::Refuse(int nControl, const CString& strReason)
{
    MessageBox(strReason, msg::kError, MB_OK);
    HWND hEdit = ::GetDlgItem(m_hWnd, nControl);
    ::SetFocus(hEdit);
    ::SendMessageW(hEdit, EM_SETSEL, 0, -1);
}

void CUserPasswordDlg::OnOK()
{
    const CString strName = ItemText(m_hWnd, IDC_PASSWORD_NAME);
    if (m_bAdding) {
        const CString strReason = CheckUserName(strName, m_existing);
        if (!strReason.IsEmpty()) return Refuse(IDC_PASSWORD_NAME, strReason);
    }
    const CString strFirst = ItemText(m_hWnd, IDC_PASSWORD_FIRST);
    const CString strReason = CheckPassword(strFirst);
    if (!strReason.IsEmpty()) return Refuse(IDC_PASSWORD_FIRST, strReason);
    if (ItemText(m_hWnd, IDC_PASSWORD_SECOND) != strFirst) return Refuse(IDC_PASSWORD_SECOND, msg::kPasswordsDiffer);
    m_strName = strName;
    m_strPassword = strFirst;
    WipeField(m_hWnd, IDC_PASSWORD_FIRST);
    WipeField(m_hWnd, IDC_PASSWORD_SECOND);
    EndDialog(IDOK);
}
