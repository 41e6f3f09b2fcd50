#include "controls/SystemTray.h"

IMPLEMENT_DYNAMIC(CSystemTray, CWnd)

namespace {

// Explorer broadcasts this when it has (re)built the notification area.
UINT TaskbarCreatedMessage()
{
    static const UINT s_uMessage = ::RegisterWindowMessageW(L"TaskbarCreated");
    return s_uMessage;
}

// Copies at most nMax - 1 characters and always terminates.
void CopyTruncated(wchar_t* pszDest, size_t nMax, LPCWSTR pszSource)
{
    if (pszSource == nullptr) pszSource = L"";
    size_t n = wcslen(pszSource);
    if (n > nMax - 1) n = nMax - 1;
    wmemcpy(pszDest, pszSource, n);
    pszDest[n] = L'\0';
}

}  // namespace

static_assert(sizeof(NOTIFYICONDATAW) == 952, "the icon record is the 952-byte form");
static_assert(sizeof(NOTIFYICONDATAW::szTip) / sizeof(wchar_t) == CSystemTray::kMaxTipLength + 1,
              "tip member holds 127 characters and a terminator");

CSystemTray::CSystemTray()
    : m_bIconAdded(FALSE), m_uDefaultItem(0), m_bDefaultByPosition(TRUE)
{
    memset(&m_nid, 0, sizeof(m_nid));
}

CSystemTray::~CSystemTray()
{
    RemoveIcon();
    DestroyWindow();
}

BOOL CSystemTray::Create(CWnd* pParent, UINT uCallbackMessage, LPCWSTR szTip, HICON hIcon, UINT uID)
{
    if (LOBYTE(LOWORD(::GetVersion())) < 4) {
        m_bIconAdded = FALSE;
        return FALSE;
    }

    // A pop-up that is never shown: it only receives the shell's callbacks.
    CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    TaskbarCreatedMessage();

    m_nid.cbSize = sizeof(NOTIFYICONDATAW);
    m_nid.hWnd = (pParent != nullptr && pParent->GetSafeHwnd() != nullptr) ? pParent->GetSafeHwnd() : m_hWnd;
    m_nid.uID = uID;
    m_nid.hIcon = hIcon;
    m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_nid.uCallbackMessage = uCallbackMessage;
    CopyTruncated(m_nid.szTip, sizeof(m_nid.szTip) / sizeof(wchar_t), szTip);

    m_bIconAdded = ::Shell_NotifyIconW(NIM_ADD, &m_nid);
    return m_bIconAdded;
}

BOOL CSystemTray::SetTipText(LPCWSTR szTip)
{
    if (!m_bIconAdded) return FALSE;
    m_nid.uFlags = NIF_TIP;
    CopyTruncated(m_nid.szTip, sizeof(m_nid.szTip) / sizeof(wchar_t), szTip);
    return ::Shell_NotifyIconW(NIM_MODIFY, &m_nid);
}

BOOL CSystemTray::SetIcon(HICON hIcon)
{
    if (!m_bIconAdded) return FALSE;
    m_nid.uFlags = NIF_ICON;
    m_nid.hIcon = hIcon;
    return ::Shell_NotifyIconW(NIM_MODIFY, &m_nid);
}

BOOL CSystemTray::SetIcon(UINT nIDResource)
{
    // The notification area shows small icons: the image drawn for the
    // small-icon size of this DPI, not the large one shrunk. The handle is
    // shared (the same one at every call for an icon) and never destroyed.
    return SetIcon(AfxGetApp()->LoadSmallIcon(nIDResource));
}

void CSystemTray::RemoveIcon()
{
    if (!m_bIconAdded) return;
    m_nid.uFlags = 0;
    ::Shell_NotifyIconW(NIM_DELETE, &m_nid);
    m_bIconAdded = FALSE;
}

BOOL CSystemTray::ShowBalloon(LPCWSTR szTitle, LPCWSTR szText, DWORD nInfoFlags)
{
    if (!m_bIconAdded) return FALSE;
    m_nid.uFlags = NIF_INFO;
    CopyTruncated(m_nid.szInfoTitle, sizeof(m_nid.szInfoTitle) / sizeof(wchar_t), szTitle);
    CopyTruncated(m_nid.szInfo, sizeof(m_nid.szInfo) / sizeof(wchar_t), szText);
    m_nid.uTimeout = 10000;
    m_nid.dwInfoFlags = nInfoFlags;
    return ::Shell_NotifyIconW(NIM_MODIFY, &m_nid);
}

BOOL CSystemTray::SetDefaultMenuItem(UINT uItem, BOOL bByPos)
{
    if (m_uDefaultItem == uItem && m_bDefaultByPosition == bByPos) return TRUE;
    m_uDefaultItem = uItem;
    m_bDefaultByPosition = bByPos;

    CMenu menu;
    if (!menu.LoadMenu(m_nid.uID)) return FALSE;
    CMenu* pSubMenu = menu.GetSubMenu(0);
    menu.DestroyMenu();
    return pSubMenu != nullptr;
}

LRESULT CSystemTray::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == m_nid.uCallbackMessage && m_nid.uCallbackMessage != 0) {
        return OnTrayIconEvent(wParam, lParam);
    }
    if (message == TaskbarCreatedMessage() && message != 0) {
        OnTaskbarCreated();
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CSystemTray::OnTaskbarCreated()
{
    // The new notification area has lost the icon: add it again with the
    // current picture and tip. Only an icon that was shown comes back; one
    // removed on purpose stays away.
    if (!m_bIconAdded) return;
    m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    if (!::Shell_NotifyIconW(NIM_ADD, &m_nid)) {
        // The broadcast also comes when the icon survived; then refresh it.
        ::Shell_NotifyIconW(NIM_MODIFY, &m_nid);
    }
}

LRESULT CSystemTray::OnTrayIconEvent(WPARAM wParam, LPARAM lParam)
{
    if (wParam != m_nid.uID) return 0;

    CWnd* pTarget = AfxGetMainWnd();
    HWND hWndTarget = pTarget != nullptr ? pTarget->GetSafeHwnd() : nullptr;

    switch (LOWORD(lParam)) {
    case WM_RBUTTONUP: {
        CMenu menu;
        if (!menu.LoadMenu(m_nid.uID)) return 0;
        CMenu* pSubMenu = menu.GetSubMenu(0);
        if (pSubMenu == nullptr) {
            menu.DestroyMenu();
            return 0;
        }
        pSubMenu->SetDefaultItem(m_uDefaultItem, m_bDefaultByPosition);
        POINT pos = {0, 0};
        ::GetCursorPos(&pos);
        // The menu only closes on a click elsewhere when its owner is in front.
        ::SetForegroundWindow(hWndTarget);
        pSubMenu->TrackPopupMenu(0, pos.x, pos.y, hWndTarget, nullptr);
        ::PostMessageW(hWndTarget, WM_NULL, 0, 0);
        menu.DestroyMenu();
        return 1;
    }
    case WM_LBUTTONDBLCLK: {
        ::SetForegroundWindow(hWndTarget);
        UINT uItem = m_uDefaultItem;
        CMenu menu;
        if (m_bDefaultByPosition) {
            if (!menu.LoadMenu(m_nid.uID)) return 0;
            CMenu* pSubMenu = menu.GetSubMenu(0);
            if (pSubMenu == nullptr) {
                menu.DestroyMenu();
                return 0;
            }
            uItem = pSubMenu->GetMenuItemID(static_cast<int>(m_uDefaultItem));
        }
        ::SendMessageW(hWndTarget, WM_COMMAND, uItem, 0);
        if (menu.GetSafeHmenu() != nullptr) menu.DestroyMenu();
        return 1;
    }
    default:
        return 1;
    }
}
