#include "elevation/ElevatedRun.h"

#include <vector>

#include "common/SignalWatch.h"
#include "elevation/ElevatedReply.h"

namespace {

constexpr wchar_t kReplyClass[] = L"DepotwardenElevatedReply";
// More replies than a run sends; the rest are dropped.
constexpr size_t kMaxReplies = 8;

}  // namespace

struct CElevatedRun::State {
    IElevationRunner* pRunner = nullptr;
    CHandle hRun;
    DWORD dwProcessId = 0;
    CSignalWatch endWatch;
    WPARAM cookie = 0;
    CString strCommandLine;

    // The replies arrive on the window's thread; Start may run on another.
    HWND hWndReply = nullptr;
    CRITICAL_SECTION replyLock;
    std::vector<ElevatedReply> replies;

    State() { ::InitializeCriticalSection(&replyLock); }
    ~State()
    {
        Release();
        ::DeleteCriticalSection(&replyLock);
    }

    class Locked {
    public:
        explicit Locked(CRITICAL_SECTION& lock) : m_lock(lock) { ::EnterCriticalSection(&m_lock); }
        ~Locked() { ::LeaveCriticalSection(&m_lock); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        CRITICAL_SECTION& m_lock;
    };

    void StopWatching()
    {
        endWatch.Stop();
        cookie = 0;
    }

    void Release()
    {
        StopWatching();
        hRun.Close();
        pRunner = nullptr;
        dwProcessId = 0;
        Locked lock(replyLock);
        replies.clear();
    }

    void Keep(const ElevatedReply& reply)
    {
        Locked lock(replyLock);
        if (replies.size() < kMaxReplies) replies.push_back(reply);
    }

    // The reply from the run's own process with the code it ended with.
    bool ReplyOfRun(DWORD dwExitCode, ElevatedResult& result)
    {
        Locked lock(replyLock);
        for (const ElevatedReply& reply : replies) {
            if (dwProcessId != 0 && reply.dwSenderProcessId == dwProcessId && reply.result.dwError == dwExitCode) {
                result = reply.result;
                return true;
            }
        }
        return false;
    }

    static LRESULT CALLBACK WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_COPYDATA) {
            State* pState = reinterpret_cast<State*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
            ElevatedReply reply;
            if (pState == nullptr || !ReadElevatedReply(wParam, lParam, reply)) return FALSE;
            pState->Keep(reply);
            return TRUE;
        }
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    }
};

CElevatedRun::CElevatedRun() : m_state(new State)
{
    static const ATOM s_atom = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &State::WndProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = kReplyClass;
        return ::RegisterClassW(&wc);
    }();
    (void)s_atom;
    // Without the window the run still works, and only the exit code tells.
    m_state->hWndReply = ::CreateWindowExW(0, kReplyClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                           ::GetModuleHandleW(nullptr), nullptr);
    if (m_state->hWndReply != nullptr) {
        ::SetWindowLongPtrW(m_state->hWndReply, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_state.get()));
    }
}

CElevatedRun::~CElevatedRun()
{
    const HWND hWnd = m_state->hWndReply;
    if (hWnd == nullptr) return;
    ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
    // Only the window's own thread may destroy it; elsewhere it is closed
    // from that thread's loop.
    if (::GetWindowThreadProcessId(hWnd, nullptr) == ::GetCurrentThreadId()) {
        ::DestroyWindow(hWnd);
    } else {
        ::PostMessageW(hWnd, WM_CLOSE, 0, 0);
    }
}

DWORD CElevatedRun::Start(const CString& strExecutable, const ElevatedRequest& request, HWND hWndNotify, UINT nMsg,
                          HWND hWndOwner, IElevationRunner& runner)
{
    if (IsRunning()) return ERROR_BUSY;
    m_state->Release();
    m_state->strCommandLine.Empty();

    ElevatedRequest addressed = request;
    addressed.reply = ElevatedReplyTarget::Of(m_state->hWndReply, ::GetCurrentProcessId());

    CString strParameters;
    CString strCommandLine;
    if (!BuildElevatedParameters(addressed, strParameters) ||
        !BuildElevatedCommandLine(strExecutable, addressed, strCommandLine)) {
        return ERROR_INVALID_PARAMETER;
    }

    CHandle hRun;
    DWORD dwError = runner.Start(hWndOwner, strExecutable, strParameters, hRun);
    if (dwError == ERROR_SUCCESS && !hRun) dwError = ERROR_INVALID_HANDLE;
    if (dwError != ERROR_SUCCESS) return dwError;
    m_state->pRunner = &runner;
    m_state->dwProcessId = runner.ProcessId(hRun);
    m_state->hRun = std::move(hRun);
    m_state->strCommandLine = strCommandLine;

    const BOOL bWatched = m_state->endWatch.Start(m_state->hRun, hWndNotify, nMsg);
    m_state->cookie = m_state->endWatch.Cookie();
    if (!bWatched) {
        // The run goes on, but its end would never be announced: post the
        // message at once, and Finish reports ERROR_BUSY until it has ended.
        ::PostMessageW(hWndNotify, nMsg, m_state->cookie, 0);
    }
    return ERROR_SUCCESS;
}

BOOL CElevatedRun::IsRunning() const
{
    return m_state->hRun ? TRUE : FALSE;
}

BOOL CElevatedRun::HasEnded() const
{
    return IsRunning() && IsSignaled(m_state->hRun);
}

WPARAM CElevatedRun::Cookie() const
{
    return m_state->cookie;
}

const CString& CElevatedRun::CommandLine() const
{
    return m_state->strCommandLine;
}

ElevatedResult CElevatedRun::Finish()
{
    if (!IsRunning()) return ElevatedResult::Failed(ERROR_INVALID_FUNCTION, AfxFormatSystemError(ERROR_INVALID_FUNCTION));
    if (!HasEnded()) return ElevatedResult::Failed(ERROR_BUSY, AfxFormatSystemError(ERROR_BUSY));

    DWORD dwExitCode = ERROR_GEN_FAILURE;
    if (!m_state->pRunner->ExitCode(m_state->hRun, dwExitCode)) dwExitCode = ::GetLastError();

    ElevatedResult result;
    if (!m_state->ReplyOfRun(dwExitCode, result)) {
        // A run that ended without replying (it crashed, it is not this
        // program, or it would not reply to this window): the exit code alone.
        result.dwError = dwExitCode;
        if (dwExitCode != ERROR_SUCCESS) result.strReason = AfxFormatSystemError(dwExitCode);
    }
    m_state->Release();
    return result;
}

CString OwnExecutablePath()
{
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return CString();
        if (n < buffer.size() - 1) return CString(buffer.data(), static_cast<int>(n));
        if (buffer.size() > 32768) return CString();
        buffer.resize(buffer.size() * 2);
    }
}
