#include "DataExchange.h"

#include "Wnd.h"

HWND CDataExchange::PrepareCtrl(int nIDC) const
{
    return ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (hWndCtrl == nullptr) return;
    if (pDX->m_bSaveAndValidate) {
        int nLength = ::GetWindowTextLengthW(hWndCtrl);
        ::GetWindowTextW(hWndCtrl, value.GetBuffer(nLength), nLength + 1);
        value.ReleaseBuffer();
        return;
    }
    // Only a changed text is set, so an unchanged field keeps its caret and selection.
    int nLength = ::GetWindowTextLengthW(hWndCtrl);
    CString current;
    ::GetWindowTextW(hWndCtrl, current.GetBuffer(nLength), nLength + 1);
    current.ReleaseBuffer();
    if (current != value) ::SetWindowTextW(hWndCtrl, value);
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    if (rControl.m_hWnd == nullptr) rControl.SubclassDlgItem(static_cast<UINT>(nIDC), pDX->m_pDlgWnd);
}
