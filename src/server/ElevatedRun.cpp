#include "server/ElevatedRun.h"

#include <vector>

#include "server/ElevatedResultFile.h"

namespace {

LONG g_nRunCounter = 0;

// Where the system wait posts to; read by a thread-pool thread, written only
// while no wait is registered.
struct EndTarget {
    HWND hWnd = nullptr;
    UINT nMsg = 0;
    WPARAM cookie = 0;
};

VOID CALLBACK OnRunEnded(PVOID pContext, BOOLEAN)
{
    const auto* pTarget = static_cast<const EndTarget*>(pContext);
    ::PostMessageW(pTarget->hWnd, pTarget->nMsg, pTarget->cookie, 0);
}

}  // namespace

struct CElevatedRun::State {
    IElevationRunner* pRunner = nullptr;
    CHandle hRun;
    HANDLE hWait = nullptr;
    EndTarget target;
    CString strResultFile;
    CString strCommandLine;

    ~State() { Release(); }

    void StopWatching()
    {
        if (hWait != nullptr) {
            // INVALID_HANDLE_VALUE: returns once a running callback has finished.
            ::UnregisterWaitEx(hWait, INVALID_HANDLE_VALUE);
            hWait = nullptr;
        }
        target = EndTarget();
    }

    void Release()
    {
        StopWatching();
        hRun.Close();
        pRunner = nullptr;
        if (!strResultFile.IsEmpty()) {
            ::DeleteFileW(strResultFile);
            strResultFile.Empty();
        }
    }
};

CElevatedRun::CElevatedRun() : m_state(new State) {}

CElevatedRun::~CElevatedRun() = default;

DWORD CElevatedRun::Start(const CString& strExecutable, const ElevatedRequest& request, HWND hWndNotify, UINT nMsg,
                          HWND hWndOwner, IElevationRunner& runner)
{
    if (IsRunning()) return ERROR_BUSY;
    m_state->Release();
    m_state->strCommandLine.Empty();

    ElevatedRequest named = request;
    DWORD dwError = CreateElevatedResultFile(named.strResultFile);
    if (dwError != ERROR_SUCCESS) return dwError;
    m_state->strResultFile = named.strResultFile;

    CString strParameters;
    CString strCommandLine;
    if (!BuildElevatedParameters(named, strParameters) ||
        !BuildElevatedCommandLine(strExecutable, named, strCommandLine)) {
        m_state->Release();
        return ERROR_INVALID_PARAMETER;
    }

    CHandle hRun;
    dwError = runner.Start(hWndOwner, strExecutable, strParameters, hRun);
    if (dwError == ERROR_SUCCESS && !hRun) dwError = ERROR_INVALID_HANDLE;
    if (dwError != ERROR_SUCCESS) {
        m_state->Release();
        return dwError;
    }
    m_state->pRunner = &runner;
    m_state->hRun = std::move(hRun);
    m_state->strCommandLine = strCommandLine;

    WPARAM cookie = static_cast<WPARAM>(static_cast<DWORD>(::InterlockedIncrement(&g_nRunCounter)));
    if (cookie == 0) cookie = static_cast<WPARAM>(static_cast<DWORD>(::InterlockedIncrement(&g_nRunCounter)));
    m_state->target.hWnd = hWndNotify;
    m_state->target.nMsg = nMsg;
    m_state->target.cookie = cookie;
    HANDLE hWait = nullptr;
    if (!::RegisterWaitForSingleObject(&hWait, m_state->hRun, OnRunEnded, &m_state->target, INFINITE,
                                       WT_EXECUTEONLYONCE)) {
        // The run goes on, but its end would never be announced: post the
        // message at once, and Finish reports ERROR_BUSY until it has ended.
        m_state->target.hWnd = nullptr;
        ::PostMessageW(hWndNotify, nMsg, cookie, 0);
    } else {
        m_state->hWait = hWait;
    }
    return ERROR_SUCCESS;
}

BOOL CElevatedRun::IsRunning() const
{
    return m_state->hRun ? TRUE : FALSE;
}

BOOL CElevatedRun::HasEnded() const
{
    return IsRunning() && ::WaitForSingleObject(m_state->hRun, 0) == WAIT_OBJECT_0;
}

WPARAM CElevatedRun::Cookie() const
{
    return m_state->target.cookie;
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

    ElevatedResult fromFile;
    ElevatedResult result;
    if (ReadElevatedResultFile(m_state->strResultFile, fromFile) && fromFile.dwError == dwExitCode) {
        result = fromFile;
    } else {
        // A run that ended without writing its result (it crashed, or it is
        // not this program): the exit code alone.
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
