#include "ToolTipCtrl.h"

IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)

BOOL CToolTipCtrl::Create(CWnd* pParentWnd, DWORD dwStyle)
{
    return CreateEx(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | dwStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT, CW_USEDEFAULT, pParentWnd->GetSafeHwnd(), nullptr);
}

void CToolTipCtrl::FillInToolInfo(TOOLINFOW& ti, CWnd* pWnd)
{
    // The older record size works with every version of the common controls.
    ti = TOOLINFOW{};
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    ti.hwnd = ::GetParent(pWnd->m_hWnd);
    ti.uFlags = TTF_IDISHWND;
    ti.uId = reinterpret_cast<UINT_PTR>(pWnd->m_hWnd);
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, LPCWSTR lpszText)
{
    if (m_hWnd == nullptr || pWnd == nullptr) return FALSE;
    TOOLINFOW ti;
    FillInToolInfo(ti, pWnd);
    ti.lpszText = const_cast<LPWSTR>(lpszText);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
}

BOOL CToolTipCtrl::UpdateTipText(LPCWSTR lpszText, CWnd* pWnd)
{
    if (m_hWnd == nullptr || pWnd == nullptr || lpszText == nullptr) return FALSE;
    if (lpszText != LPSTR_TEXTCALLBACKW && wcslen(lpszText) > kMaxTipText) return FALSE;
    TOOLINFOW ti;
    FillInToolInfo(ti, pWnd);
    ti.lpszText = const_cast<LPWSTR>(lpszText);
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    return TRUE;
}

BOOL CToolTipCtrl::GetText(CString& rText, CWnd* pWnd) const
{
    rText.Empty();
    if (m_hWnd == nullptr || pWnd == nullptr) return FALSE;
    TOOLINFOW ti;
    FillInToolInfo(ti, pWnd);
    wchar_t buffer[kMaxTipText + 1] = {};
    ti.lpszText = buffer;
    if (!SendMessage(TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti))) return FALSE;
    ti.lpszText = buffer;
    SendMessage(TTM_GETTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    rText = buffer;
    return TRUE;
}
