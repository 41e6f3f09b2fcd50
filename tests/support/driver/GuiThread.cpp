#include "GuiThread.h"

namespace testsupport {

namespace {
constexpr UINT WM_INVOKE = WM_APP + 0x100;
constexpr UINT WM_FLUSH = WM_APP + 0x101;
constexpr wchar_t kInvokeClass[] = L"DepotwardenTestInvoke";
}  // namespace

GuiThread::~GuiThread()
{
    if (m_thread.joinable()) {
        if (!Join(30000)) {
            // A hung GUI thread cannot be joined; leaving it would abort the
            // whole test program, so it is detached and the test has failed.
            m_thread.detach();
        }
    }
    if (m_hDone != nullptr) ::CloseHandle(m_hDone);
}

LRESULT CALLBACK GuiThread::InvokeWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INVOKE) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 0;
    }
    if (message == WM_FLUSH) {
        ::SetEvent(reinterpret_cast<HANDLE>(lParam));
        return 0;
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

void GuiThread::Start(std::function<void()> body)
{
    static const ATOM s_atom = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &GuiThread::InvokeWndProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = kInvokeClass;
        return ::RegisterClassW(&wc);
    }();
    (void)s_atom;

    HANDLE hReady = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hDone = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_bRunning = true;
    m_thread = std::thread([this, hReady, body] {
        m_dwThreadId = ::GetCurrentThreadId();
        // A message-only window takes the test's calls in any message loop.
        m_hInvokeWnd = ::CreateWindowExW(0, kInvokeClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                         ::GetModuleHandleW(nullptr), nullptr);
        m_answerer.Install();
        ::SetEvent(hReady);
        body();
        m_answerer.Uninstall();
        ::DestroyWindow(m_hInvokeWnd);
        m_bRunning = false;
        ::SetEvent(m_hDone);
    });
    ::WaitForSingleObject(hReady, INFINITE);
    ::CloseHandle(hReady);
}

void GuiThread::Invoke(const std::function<void()>& fn)
{
    if (!m_bRunning) return;
    ::SendMessageW(m_hInvokeWnd, WM_INVOKE, 0, reinterpret_cast<LPARAM>(&fn));
}

void GuiThread::Flush()
{
    if (!m_bRunning) return;
    HANDLE hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::PostMessageW(m_hInvokeWnd, WM_FLUSH, 0, reinterpret_cast<LPARAM>(hEvent));
    HANDLE handles[] = {hEvent, m_hDone};
    ::WaitForMultipleObjects(2, handles, FALSE, 30000);
    ::CloseHandle(hEvent);
}

bool GuiThread::Join(DWORD dwTimeoutMs)
{
    if (!m_thread.joinable()) return true;
    if (::WaitForSingleObject(m_hDone, dwTimeoutMs) != WAIT_OBJECT_0) return false;
    m_thread.join();
    return true;
}

bool WaitUntil(const std::function<bool()>& pred, DWORD dwTimeoutMs)
{
    DWORD dwStart = ::GetTickCount();
    for (;;) {
        if (pred()) return true;
        if (::GetTickCount() - dwStart >= dwTimeoutMs) return false;
        ::Sleep(20);
    }
}

}  // namespace testsupport
