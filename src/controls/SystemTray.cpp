#include "controls/SystemTray.h"

IMPLEMENT_DYNAMIC(CSystemTray, CWnd)

namespace {

// Explorer broadcasts this when it has (re)built the notification area.
UINT TaskbarCreatedMessage()
{
    static const UINT s_uMessage = ::RegisterWindowMessageW(L"TaskbarCreated");
    return s_uMessage;
}

// A refused first addition is tried again this often, this many times.
constexpr UINT kAddRetryIntervalMs = 2000;
constexpr UINT kAddRetryAttempts = 60;
constexpr UINT_PTR kAddRetryTimer = 1;

// ChangeWindowMessageFilterEx's action and ChangeWindowMessageFilter's flag
// that let a message through.
constexpr DWORD kMessageFilterAllow = 1;  // MSGFLT_ALLOW
constexpr DWORD kMessageFilterAdd = 1;    // MSGFLT_ADD

// Copies at most nMax - 1 characters and always terminates.
void CopyTruncated(wchar_t* pszDest, size_t nMax, LPCWSTR pszSource)
{
    if (pszSource == nullptr) pszSource = L"";
    size_t n = wcslen(pszSource);
    if (n > nMax - 1) n = nMax - 1;
    wmemcpy(pszDest, pszSource, n);
    pszDest[n] = L'\0';
}

// Whether a popup's item can be chosen at this moment.
bool IsMenuItemEnabled(HMENU hMenu, UINT uCommand)
{
    const UINT uState = ::GetMenuState(hMenu, uCommand, MF_BYCOMMAND);
    return uState != static_cast<UINT>(-1) && (uState & (MF_GRAYED | MF_DISABLED)) == 0;
}

}  // namespace

static_assert(sizeof(NOTIFYICONDATAW) == 952, "the icon record is the 952-byte form");
static_assert(sizeof(NOTIFYICONDATAW::szTip) / sizeof(wchar_t) == CSystemTray::kMaxTipLength + 1,
              "tip member holds 127 characters and a terminator");

CSystemTray::NotifyIconProc CSystemTray::s_pfnNotifyIcon = ::Shell_NotifyIconW;
const CSystemTray::MessageFilters* CSystemTray::s_pMessageFilters = nullptr;

CSystemTray::MessageFilters CSystemTray::SystemMessageFilters()
{
    HMODULE hUser = ::GetModuleHandleW(L"user32.dll");
    MessageFilters filters = {};
    if (hUser != nullptr) {
        filters.pfnFilterEx = reinterpret_cast<MessageFilterExProc>(
            reinterpret_cast<void*>(::GetProcAddress(hUser, "ChangeWindowMessageFilterEx")));
        filters.pfnFilter = reinterpret_cast<MessageFilterProc>(
            reinterpret_cast<void*>(::GetProcAddress(hUser, "ChangeWindowMessageFilter")));
    }
    return filters;
}

CSystemTray::CSystemTray()
    : m_bIconAdded(FALSE),
      m_bIconWanted(FALSE),
      m_uRetryIntervalMs(kAddRetryIntervalMs),
      m_nRetryAttempts(kAddRetryAttempts),
      m_nRetriesLeft(0),
      m_bRetrying(FALSE),
      m_uDefaultItem(0),
      m_bDefaultByPosition(TRUE)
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
    if (!CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr)) return FALSE;
    TaskbarCreatedMessage();

    m_nid.cbSize = sizeof(NOTIFYICONDATAW);
    m_nid.hWnd = (pParent != nullptr && pParent->GetSafeHwnd() != nullptr) ? pParent->GetSafeHwnd() : m_hWnd;
    m_nid.uID = uID;
    m_nid.hIcon = hIcon;
    m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_nid.uCallbackMessage = uCallbackMessage;
    CopyTruncated(m_nid.szTip, sizeof(m_nid.szTip) / sizeof(wchar_t), szTip);
    AllowShellMessages();

    m_bIconWanted = TRUE;
    if (!TryAddIcon()) StartAddRetry();
    return TRUE;
}

void CSystemTray::SetAddRetry(UINT uIntervalMs, UINT nAttempts)
{
    m_uRetryIntervalMs = uIntervalMs;
    m_nRetryAttempts = nAttempts;
}

void CSystemTray::AllowShellMessages()
{
    // Explorer runs at medium integrity; without this an elevated copy never
    // hears "TaskbarCreated" nor the icon's clicks.
    const MessageFilters filters = s_pMessageFilters != nullptr ? *s_pMessageFilters : SystemMessageFilters();
    const UINT uTaskbarCreated = TaskbarCreatedMessage();
    if (filters.pfnFilterEx != nullptr) {
        if (uTaskbarCreated != 0) filters.pfnFilterEx(m_hWnd, uTaskbarCreated, kMessageFilterAllow, nullptr);
        if (m_nid.uCallbackMessage != 0) {
            filters.pfnFilterEx(m_nid.hWnd, m_nid.uCallbackMessage, kMessageFilterAllow, nullptr);
        }
    } else if (filters.pfnFilter != nullptr) {
        if (uTaskbarCreated != 0) filters.pfnFilter(uTaskbarCreated, kMessageFilterAdd);
        if (m_nid.uCallbackMessage != 0) filters.pfnFilter(m_nid.uCallbackMessage, kMessageFilterAdd);
    }
}

BOOL CSystemTray::TryAddIcon()
{
    m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_bIconAdded = s_pfnNotifyIcon(NIM_ADD, &m_nid) || s_pfnNotifyIcon(NIM_MODIFY, &m_nid);
    if (m_bIconAdded) StopAddRetry();
    return m_bIconAdded;
}

void CSystemTray::StartAddRetry()
{
    if (m_bRetrying || m_nRetryAttempts == 0 || m_hWnd == nullptr) return;
    if (::SetTimer(m_hWnd, kAddRetryTimer, m_uRetryIntervalMs, nullptr) == 0) return;
    m_bRetrying = TRUE;
    m_nRetriesLeft = m_nRetryAttempts;
}

void CSystemTray::StopAddRetry()
{
    if (!m_bRetrying) return;
    m_bRetrying = FALSE;
    m_nRetriesLeft = 0;
    if (m_hWnd != nullptr) ::KillTimer(m_hWnd, kAddRetryTimer);
}

void CSystemTray::OnAddRetryTimer()
{
    if (!m_bRetrying || !m_bIconWanted || m_bIconAdded) {
        StopAddRetry();
        return;
    }
    if (m_nRetriesLeft > 0) --m_nRetriesLeft;
    // Success stops the timer itself; after the last attempt it stops anyway.
    if (!TryAddIcon() && m_nRetriesLeft == 0) StopAddRetry();
}

BOOL CSystemTray::SetTipText(LPCWSTR szTip)
{
    // Kept for an addition still to come, even while the shell has no icon.
    CopyTruncated(m_nid.szTip, sizeof(m_nid.szTip) / sizeof(wchar_t), szTip);
    return Modify(NIF_TIP);
}

BOOL CSystemTray::SetIcon(HICON hIcon)
{
    m_nid.hIcon = hIcon;
    return Modify(NIF_ICON);
}

BOOL CSystemTray::SetIcon(UINT nIDResource)
{
    // The notification area shows small icons: the image drawn for the
    // small-icon size of this DPI, not the large one shrunk. The handle is
    // shared (the same one at every call for an icon) and never destroyed.
    return SetIcon(AfxGetApp()->LoadSmallIcon(nIDResource));
}

BOOL CSystemTray::SetIconAndTip(UINT nIDResource, LPCWSTR szTip)
{
    const HICON hIcon = AfxGetApp()->LoadSmallIcon(nIDResource);
    wchar_t szNewTip[sizeof(m_nid.szTip) / sizeof(wchar_t)];
    CopyTruncated(szNewTip, sizeof(szNewTip) / sizeof(wchar_t), szTip);
    UINT uFlags = 0;
    if (hIcon != m_nid.hIcon) uFlags |= NIF_ICON;
    if (wcscmp(szNewTip, m_nid.szTip) != 0) uFlags |= NIF_TIP;
    m_nid.hIcon = hIcon;
    CopyTruncated(m_nid.szTip, sizeof(m_nid.szTip) / sizeof(wchar_t), szNewTip);
    return uFlags == 0 ? m_bIconAdded : Modify(uFlags);
}

void CSystemTray::RemoveIcon()
{
    m_bIconWanted = FALSE;
    StopAddRetry();
    if (!m_bIconAdded) return;
    m_nid.uFlags = 0;
    s_pfnNotifyIcon(NIM_DELETE, &m_nid);
    m_bIconAdded = FALSE;
}

BOOL CSystemTray::ShowBalloon(LPCWSTR szTitle, LPCWSTR szText, DWORD nInfoFlags)
{
    return ShowBalloon(szTitle, szText, nInfoFlags, 0);
}

BOOL CSystemTray::ShowBalloon(LPCWSTR szTitle, LPCWSTR szText, DWORD nInfoFlags, UINT nClickCommand)
{
    if (!m_bIconAdded) return FALSE;
    m_nBalloonCommand = nClickCommand;
    CopyTruncated(m_nid.szInfoTitle, sizeof(m_nid.szInfoTitle) / sizeof(wchar_t), szTitle);
    CopyTruncated(m_nid.szInfo, sizeof(m_nid.szInfo) / sizeof(wchar_t), szText);
    m_nid.uTimeout = 10000;
    m_nid.dwInfoFlags = nInfoFlags;
    return Modify(NIF_INFO);
}

BOOL CSystemTray::Modify(UINT uFlags)
{
    if (!m_bIconAdded) return FALSE;
    m_nid.uFlags = uFlags;
    return s_pfnNotifyIcon(NIM_MODIFY, &m_nid);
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
    if (message == WM_TIMER && wParam == kAddRetryTimer) {
        OnAddRetryTimer();
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CSystemTray::OnTaskbarCreated()
{
    // The new notification area has lost the icon: add it again with the
    // current picture and tip (the broadcast also comes when the icon
    // survived; then the addition fails and the icon is refreshed). An icon
    // whose first addition failed is added now; one removed on purpose stays
    // away. When this shell refuses too, the bounded retry starts again.
    if (!m_bIconWanted) return;
    if (!TryAddIcon()) StartAddRetry();
}

LRESULT CSystemTray::OnTrayIconEvent(WPARAM wParam, LPARAM lParam)
{
    if (wParam != m_nid.uID) return 0;

    CWnd* pTarget = AfxGetMainWnd();
    HWND hWndTarget = pTarget != nullptr ? pTarget->GetSafeHwnd() : nullptr;

    switch (LOWORD(lParam)) {
    case NIN_BALLOONUSERCLICK: {
        // Posted, so the command's dialog does not run inside the shell's
        // callback.
        const UINT nCommand = m_nBalloonCommand;
        m_nBalloonCommand = 0;
        if (nCommand != 0 && hWndTarget != nullptr) ::PostMessageW(hWndTarget, WM_COMMAND, nCommand, 0);
        return 1;
    }
    case NIN_BALLOONTIMEOUT:
        m_nBalloonCommand = 0;
        return 1;
    case WM_RBUTTONUP: {
        CMenu menu;
        if (!menu.LoadMenu(m_nid.uID)) return 0;
        CMenu* pSubMenu = menu.GetSubMenu(0);
        if (pSubMenu == nullptr) {
            menu.DestroyMenu();
            return 0;
        }
        pSubMenu->SetDefaultItem(m_uDefaultItem, m_bDefaultByPosition);
        if (m_fnPrepareMenu) m_fnPrepareMenu(pSubMenu->GetSafeHmenu());
        POINT pos = {0, 0};
        ::GetCursorPos(&pos);
        // The menu only closes on a click elsewhere when its owner is in front.
        ::SetForegroundWindow(hWndTarget);
        // The choice is handed on only for an item that is enabled now (the
        // owner may grey items on WM_INITMENUPOPUP): an accessibility tool
        // can choose a greyed one.
        const UINT uChosen = static_cast<UINT>(
            pSubMenu->TrackPopupMenu(TPM_RETURNCMD, pos.x, pos.y, hWndTarget, nullptr));
        if (uChosen != 0 && IsMenuItemEnabled(pSubMenu->GetSafeHmenu(), uChosen))
            ::PostMessageW(hWndTarget, WM_COMMAND, uChosen, 0);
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
