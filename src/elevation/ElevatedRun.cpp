#include "elevation/ElevatedRun.h"

#include <vector>

#include "common/SignalWatch.h"
#include "elevation/ElevatedResultFile.h"

namespace {

}  // namespace

struct CElevatedRun::State {
    IElevationRunner* pRunner = nullptr;
    CHandle hRun;
    CSignalWatch endWatch;
    WPARAM cookie = 0;
    CString strResultFile;
    CString strCommandLine;

    ~State() { Release(); }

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
