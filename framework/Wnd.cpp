#include "Wnd.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <unordered_map>
#include <vector>

#include "DataExchange.h"
#include "Menu.h"
#include "ThreadLocal.h"
#include "WinApp.h"

namespace {

// Handle maps are per thread, as windows belong to the thread that made them.
// They live in one object so that their end, when the thread exits, happens
// in a fixed order: temporary objects first, let go of their windows, then
// the maps themselves. The object is a CThreadLocal, not a thread_local
// variable, whose storage would already be freed when it is destroyed.
struct HandleMaps {
    std::unordered_map<HWND, CWnd*> permanent;
    std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;

    ~HandleMaps()
    {
        for (auto& entry : temporary) entry.second->m_hWnd = nullptr;
        temporary.clear();
        permanent.clear();
    }
};

const CThreadLocal<HandleMaps> g_maps;
thread_local MSG t_lastSentMsg = {};
thread_local CWnd* t_pWndInit = nullptr;
thread_local HHOOK t_hHookCbt = nullptr;
thread_local HWND t_hLockoutNotifyWindow = nullptr;

}  // namespace

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    CWinApp* pApp = AfxGetApp();
    if (pApp != nullptr && pApp->m_pMainWnd == this) pApp->m_pMainWnd = nullptr;
    if (m_hWnd != nullptr && FromHandlePermanent(m_hWnd) == this) {
        ::DestroyWindow(m_hWnd);
    }
    if (m_hWnd != nullptr) Detach();
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    HandleMaps* pMaps = g_maps.Peek();
    if (pMaps == nullptr) return nullptr;
    auto it = pMaps->permanent.find(hWnd);
    return it == pMaps->permanent.end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (hWnd == nullptr) return nullptr;
    if (CWnd* p = FromHandlePermanent(hWnd)) return p;
    auto& slot = g_maps.Get().temporary[hWnd];
    if (!slot) {
        slot.reset(new CWnd);
        slot->m_hWnd = hWnd;
    }
    return slot.get();
}

void AfxDeleteTempMaps()
{
    if (HandleMaps* pMaps = g_maps.Peek()) {
        for (auto& entry : pMaps->temporary) entry.second->m_hWnd = nullptr;
        pMaps->temporary.clear();
    }
    AfxDeleteTempMenuMap();
}

BOOL CWnd::Attach(HWND hWnd)
{
    if (hWnd == nullptr || m_hWnd != nullptr) return FALSE;
    m_hWnd = hWnd;
    g_maps.Get().permanent[hWnd] = this;
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND hWnd = m_hWnd;
    HandleMaps* pMaps = g_maps.Peek();
    if (hWnd != nullptr && pMaps != nullptr) {
        auto it = pMaps->permanent.find(hWnd);
        if (it != pMaps->permanent.end() && it->second == this) pMaps->permanent.erase(it);
    }
    m_hWnd = nullptr;
    return hWnd;
}

BOOL CWnd::SubclassWindow(HWND hWnd)
{
    if (!Attach(hWnd)) return FALSE;
    PreSubclassWindow();
    WNDPROC oldWndProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    if (oldWndProc != &AfxWndProc) m_pfnSuper = oldWndProc;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    HWND hWndControl = ::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID));
    return hWndControl != nullptr && SubclassWindow(hWndControl);
}

// Subclasses the first window created while CreateEx runs, so that the new
// object sees WM_NCCREATE and WM_CREATE too.
LRESULT CALLBACK AfxCbtFilterHook(int nCode, WPARAM wParam, LPARAM lParam)
{
    if (nCode == HCBT_CREATEWND && t_pWndInit != nullptr) {
        CWnd* pWnd = t_pWndInit;
        t_pWndInit = nullptr;
        HWND hWnd = reinterpret_cast<HWND>(wParam);
        pWnd->Attach(hWnd);
        WNDPROC oldWndProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
        if (oldWndProc != &AfxWndProc) pWnd->m_pfnSuper = oldWndProc;
    }
    return ::CallNextHookEx(t_hHookCbt, nCode, wParam, lParam);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                    int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu,
                    LPVOID lpParam)
{
    if (m_hWnd != nullptr) return FALSE;
    t_pWndInit = this;
    t_hHookCbt = ::SetWindowsHookExW(WH_CBT, &AfxCbtFilterHook, nullptr, ::GetCurrentThreadId());
    HWND hWnd = ::CreateWindowExW(dwExStyle, lpszClassName, lpszWindowName, dwStyle, x, y, nWidth,
                                  nHeight, hWndParent, nIDorHMenu, AfxGetInstanceHandle(), lpParam);
    if (t_hHookCbt != nullptr) ::UnhookWindowsHookEx(t_hHookCbt);
    t_hHookCbt = nullptr;
    t_pWndInit = nullptr;
    if (hWnd == nullptr) {
        if (m_hWnd != nullptr) Detach();
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::DestroyWindow()
{
    if (m_hWnd == nullptr) return FALSE;
    HWND hWnd = m_hWnd;
    BOOL bResult = ::DestroyWindow(hWnd);
    // A window that was only attached (not subclassed) never sees WM_NCDESTROY here.
    if (m_hWnd == hWnd && !::IsWindow(hWnd)) Detach();
    return bResult;
}

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    if (pWnd == nullptr) return ::DefWindowProcW(hWnd, message, wParam, lParam);
    return AfxCallWndProc(pWnd, hWnd, message, wParam, lParam);
}

LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG previous = t_lastSentMsg;
    t_lastSentMsg.hwnd = hWnd;
    t_lastSentMsg.message = message;
    t_lastSentMsg.wParam = wParam;
    t_lastSentMsg.lParam = lParam;
    LRESULT lResult = 0;
    // Exceptions must not unwind through user32's frames; none is expected,
    // so one that arrives here ends the program with its reason.
    try {
        lResult = pWnd->WindowProc(message, wParam, lParam);
        if (message == WM_NCDESTROY) pWnd->OnFinalNcDestroy();
    } catch (const std::exception& e) {
        wchar_t text[512];
        swprintf(text, 512, L"Unexpected failure: %hs", e.what());
        ::FatalAppExitW(0, text);
    }
    t_lastSentMsg = previous;
    return lResult;
}

void CWnd::OnFinalNcDestroy()
{
    if (m_pfnSuper != nullptr &&
        reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC)) == &AfxWndProc) {
        ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    }
    m_pfnSuper = nullptr;
    Detach();
    PostNcDestroy();
}

void CWnd::PostNcDestroy() {}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT lResult = 0;
    if (!OnWndMsg(message, wParam, lParam, &lResult)) lResult = DefWindowProc(message, wParam, lParam);
    return lResult;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *pResult = 0;
            return TRUE;
        }
        return FALSE;
    }
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message);
    if (entry == nullptr) return FALSE;
    *pResult = entry->pfn(this, wParam, lParam);
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    UINT nID = LOWORD(wParam);
    HWND hWndCtrl = reinterpret_cast<HWND>(lParam);
    int nCode = HIWORD(wParam);
    if (hWndCtrl == nullptr) {
        nCode = 0;  // menu commands and accelerators are plain commands
    } else if (t_hLockoutNotifyWindow == m_hWnd) {
        return TRUE;  // a control notification caused by our own data exchange: dropped
    }
    if (IsFromDisabledControl(nID, hWndCtrl, nCode)) {
        OnDisabledControlCommand(nID);
        return TRUE;
    }
    return OnCmdMsg(nID, nCode);
}

// A disabled control does not click: yet another program's BM_CLICK, an
// accessibility tool or a message queued before the control was disabled
// still brings BN_CLICKED (Wine even sends it for a disabled button), and a
// plain command may name a control's id. Either is refused while the control
// is disabled.
BOOL CWnd::IsFromDisabledControl(UINT nID, HWND hWndCtrl, int nCode) const
{
    if (m_hWnd == nullptr) return FALSE;
    if (hWndCtrl != nullptr) {
        if (nCode != BN_CLICKED && nCode != BN_DOUBLECLICKED) return FALSE;
        return ::IsChild(m_hWnd, hWndCtrl) && !::IsWindowEnabled(hWndCtrl);
    }
    HWND hWndItem = ::GetDlgItem(m_hWnd, static_cast<int>(nID));
    return hWndItem != nullptr && !::IsWindowEnabled(hWndItem);
}

void CWnd::OnDisabledControlCommand(UINT) {}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pfnSuper != nullptr) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    return DefWindowProc(t_lastSentMsg.message, t_lastSentMsg.wParam, t_lastSentMsg.lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

void CWnd::PreSubclassWindow() {}

BOOL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg)
{
    for (HWND hWnd = pMsg->hwnd; hWnd != nullptr; hWnd = ::GetParent(hWnd)) {
        CWnd* pWnd = FromHandlePermanent(hWnd);
        if (pWnd != nullptr && pWnd->PreTranslateMessage(pMsg)) return TRUE;
        if (hWnd == hWndStop) break;
    }
    return FALSE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    HWND hPreviousLockout = t_hLockoutNotifyWindow;
    t_hLockoutNotifyWindow = m_hWnd;
    DoDataExchange(&dx);
    t_hLockoutNotifyWindow = hPreviousLockout;
    return TRUE;
}

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    DWORD dwStyle = GetStyle();
    DWORD dwNewStyle = (dwStyle & ~dwRemove) | dwAdd;
    if (dwStyle == dwNewStyle) return FALSE;
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(dwNewStyle));
    if (nFlags != 0) {
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    }
    return TRUE;
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon)
{
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

CWnd* CWnd::GetParent() const
{
    return FromHandle(::GetParent(m_hWnd));
}

void CWnd::GetWindowText(CString& rString) const
{
    int nLength = ::GetWindowTextLengthW(m_hWnd);
    ::GetWindowTextW(m_hWnd, rString.GetBuffer(nLength), nLength + 1);
    rString.ReleaseBuffer();
}

CWnd* CWnd::GetDlgItem(int nID) const
{
    return FromHandle(::GetDlgItem(m_hWnd, nID));
}

int CWnd::GetDlgItemText(int nID, CString& rString) const
{
    HWND hWndItem = ::GetDlgItem(m_hWnd, nID);
    if (hWndItem == nullptr) {
        rString.Empty();
        return 0;
    }
    int nLength = ::GetWindowTextLengthW(hWndItem);
    ::GetWindowTextW(hWndItem, rString.GetBuffer(nLength), nLength + 1);
    rString.ReleaseBuffer();
    return rString.GetLength();
}

int CWnd::GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton) const
{
    for (int nID = nIDFirstButton; nID <= nIDLastButton; ++nID) {
        if (::IsDlgButtonChecked(m_hWnd, nID) != BST_UNCHECKED) return nID;
    }
    return 0;
}

int CWnd::MessageBox(LPCWSTR lpszText, LPCWSTR lpszCaption, UINT nType)
{
    if (lpszCaption == nullptr) lpszCaption = AfxGetAppName();
    return ::MessageBoxW(m_hWnd, lpszText, lpszCaption, nType);
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) const
{
    return CMenu::FromHandle(::GetSystemMenu(m_hWnd, bRevert));
}

void CWnd::OnSysCommand(UINT, LPARAM)
{
    Default();
}

LPCWSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon)
{
    // One generated name per distinct set of arguments, kept for the process's life.
    static std::vector<std::unique_ptr<wchar_t[]>> s_names;
    wchar_t name[96];
    swprintf(name, 96, L"Afx:%p:%x:%p:%p:%p", static_cast<void*>(AfxGetInstanceHandle()),
             nClassStyle, static_cast<void*>(hCursor), static_cast<void*>(hbrBackground),
             static_cast<void*>(hIcon));
    for (const auto& existing : s_names) {
        if (wcscmp(existing.get(), name) == 0) return existing.get();
    }
    WNDCLASSW wc = {};
    wc.style = nClassStyle;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hIcon = hIcon;
    wc.hCursor = hCursor;
    wc.hbrBackground = hbrBackground;
    wc.lpszClassName = name;
    WNDCLASSW existingClass;
    if (!::GetClassInfoW(wc.hInstance, name, &existingClass) && !::RegisterClassW(&wc)) return nullptr;
    size_t n = wcslen(name) + 1;
    s_names.emplace_back(new wchar_t[n]);
    wcscpy(s_names.back().get(), name);
    return s_names.back().get();
}
