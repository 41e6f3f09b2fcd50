/*
 * Turns window messages into calls of stored functions on the thread that created the window. Post
 * passes a heap-allocated function as a message's lParam, and WndProc runs and frees it. Timers
 * and handlers for other messages are looked up in maps by their number. The mailbox is shared and
 * may outlive the window; once closed it refuses further posts.
 */
#include "common/EventWindow.h"

namespace {

constexpr wchar_t kClassName[] = L"DepotwardenEventWindow";

ATOM RegisterEventClass(WNDPROC pfnWndProc)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = pfnWndProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    return ::RegisterClassW(&wc);
}

}  // namespace

CMailbox::CMailbox(HWND hWnd) : m_hWnd(hWnd)
{
    ::InitializeCriticalSection(&m_lock);
}

CMailbox::~CMailbox()
{
    ::DeleteCriticalSection(&m_lock);
}

bool CMailbox::Post(std::function<void()> fn)
{
    // The message can carry only a pointer. WndProc or Close frees it once posted; otherwise this
    // method does.
    auto* pFn = new std::function<void()>(std::move(fn));
    ::EnterCriticalSection(&m_lock);
    // Posting under the lock keeps Close from clearing the handle between the test and the post.
    const bool bPosted =
        m_hWnd != nullptr && ::PostMessageW(m_hWnd, CEventWindow::kRunMessage, 0, reinterpret_cast<LPARAM>(pFn));
    ::LeaveCriticalSection(&m_lock);
    if (!bPosted) delete pFn;
    return bPosted;
}

// Must run on the window's thread, because PeekMessage sees only the calling thread's messages.
void CMailbox::Close()
{
    ::EnterCriticalSection(&m_lock);
    HWND hWnd = m_hWnd;
    m_hWnd = nullptr;
    ::LeaveCriticalSection(&m_lock);
    // Nothing posts any more: free what is still queued.
    MSG msg;
    // The null test matters: PeekMessage with a null window would take messages of the thread's
    // other windows.
    while (hWnd != nullptr &&
           ::PeekMessageW(&msg, hWnd, CEventWindow::kRunMessage, CEventWindow::kRunMessage, PM_REMOVE)) {
        delete reinterpret_cast<std::function<void()>*>(msg.lParam);
    }
}

CEventWindow::CEventWindow()
{
    // A static, so the class is registered once however many windows are made.
    static const ATOM s_atom = RegisterEventClass(&CEventWindow::WndProc);
    (void)s_atom;
    m_hWnd = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               ::GetModuleHandleW(nullptr), nullptr);
    if (m_hWnd != nullptr) ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_mailbox = std::make_shared<CMailbox>(m_hWnd);
}

CEventWindow::~CEventWindow()
{
    for (auto& entry : m_timers) ::KillTimer(m_hWnd, entry.first);
    m_timers.clear();
    // Closed before DestroyWindow, which would discard the queued messages and leak their
    // functions.
    m_mailbox->Close();
    if (m_hWnd != nullptr) ::DestroyWindow(m_hWnd);
}

void CEventWindow::SetTimer(UINT_PTR nID, UINT nIntervalMs, std::function<void()> fn)
{
    m_timers[nID] = Timer{std::move(fn), false};
    ::SetTimer(m_hWnd, nID, nIntervalMs, nullptr);
}

void CEventWindow::After(UINT_PTR nID, UINT nDelayMs, std::function<void()> fn)
{
    m_timers[nID] = Timer{std::move(fn), true};
    ::SetTimer(m_hWnd, nID, nDelayMs, nullptr);
}

void CEventWindow::OnMessage(UINT nMsg, std::function<void(WPARAM, LPARAM)> fn)
{
    m_handlers[nMsg] = std::move(fn);
}

void CEventWindow::KillTimer(UINT_PTR nID)
{
    ::KillTimer(m_hWnd, nID);
    m_timers.erase(nID);
}

void CEventWindow::OnTimer(UINT_PTR nID)
{
    auto it = m_timers.find(nID);
    // A WM_TIMER already queued when its timer was killed still arrives, and finds no entry.
    if (it == m_timers.end()) {
        ::KillTimer(m_hWnd, nID);
        return;
    }
    // The callback may set or kill timers, this one included.
    std::function<void()> fn = it->second.fn;
    // A one-shot timer is removed before its function runs, so the function can set the same id
    // again without losing it.
    if (it->second.bOnce) KillTimer(nID);
    fn();
}

LRESULT CALLBACK CEventWindow::WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* pThis = reinterpret_cast<CEventWindow*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (message == kRunMessage) {
        // Owned from here on, so the function is freed even when it is not run.
        std::unique_ptr<std::function<void()>> pFn(reinterpret_cast<std::function<void()>*>(lParam));
        if (pThis != nullptr && pFn && *pFn) (*pFn)();
        return 0;
    }
    if (message == WM_TIMER && pThis != nullptr) {
        pThis->OnTimer(wParam);
        return 0;
    }
    if (pThis != nullptr && message >= WM_APP) {
        auto it = pThis->m_handlers.find(message);
        if (it != pThis->m_handlers.end()) {
            // Copied, so that the handler may replace its own entry while it runs.
            std::function<void(WPARAM, LPARAM)> fn = it->second;
            fn(wParam, lParam);
            return 0;
        }
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}
