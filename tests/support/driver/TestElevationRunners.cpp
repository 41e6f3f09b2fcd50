#include "TestElevationRunners.h"

#include <process.h>

#include "elevation/ElevatedRun.h"

namespace testsupport {

void RecordingElevationRunner::CancelNext(int nCount)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_nCancels = nCount;
}

void RecordingElevationRunner::FailWith(DWORD dwError)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_dwFailure = dwError;
}

std::vector<ElevationCall> RecordingElevationRunner::Calls() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
}

size_t RecordingElevationRunner::CallCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls.size();
}

DWORD RecordingElevationRunner::Start(HWND hWndOwner, const CString& strExecutable, const CString& strParameters,
                                      CHandle& hRun)
{
    hRun.Close();
    bool bCancel = false;
    DWORD dwFailure = ERROR_SUCCESS;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        bCancel = m_nCancels > 0;
        if (bCancel) --m_nCancels;
        dwFailure = m_dwFailure;
        m_calls.push_back({hWndOwner, strExecutable.Str(), strParameters.Str(), bCancel});
    }
    if (bCancel) return ERROR_CANCELLED;
    if (dwFailure != ERROR_SUCCESS) return dwFailure;
    return Run(strExecutable.Str(), strParameters.Str(), hRun);
}

DWORD ProcessElevationRunner::Run(const std::wstring& executable, const std::wstring& parameters, CHandle& hRun)
{
    // The command line the shell makes of a file and its parameters.
    std::wstring commandLine = L"\"" + executable + L"\" " + parameters;
    commandLine.push_back(L'\0');
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi = {};
    if (!::CreateProcessW(executable.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          &pi)) {
        return ::GetLastError();
    }
    ::CloseHandle(pi.hThread);
    hRun.Attach(pi.hProcess);
    return ERROR_SUCCESS;
}

namespace {

struct InProcessRun {
    IElevatedOperations* pOperations;
    IElevatedSelf* pSelf;
    std::wstring commandLine;
    std::function<void(bool)> onThread;
};

unsigned __stdcall RunInProcess(void* pContext)
{
    InProcessRun* pRun = static_cast<InProcessRun*>(pContext);
    DWORD dwExitCode = ERROR_INVALID_PARAMETER;
    if (pRun->onThread) pRun->onThread(true);
    if (!RunElevatedCommandLine(pRun->commandLine.c_str(), *pRun->pOperations, dwExitCode, *pRun->pSelf)) {
        dwExitCode = ERROR_INVALID_PARAMETER;  // not an elevated command line at all
    }
    if (pRun->onThread) pRun->onThread(false);
    delete pRun;
    return dwExitCode;
}

}  // namespace

DWORD InProcessElevationRunner::Run(const std::wstring& executable, const std::wstring& parameters, CHandle& hRun)
{
    InProcessRun* pRun = new InProcessRun{&m_operations, &m_self, L"\"" + executable + L"\" " + parameters, m_onThread};
    uintptr_t hThread = _beginthreadex(nullptr, 0, RunInProcess, pRun, 0, nullptr);
    if (hThread == 0) {
        delete pRun;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    hRun.Attach(reinterpret_cast<HANDLE>(hThread));
    return ERROR_SUCCESS;
}

void TestElevatedSelf::SetWriters(std::vector<UnsafeWriter> writers, DWORD dwError)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_writers = std::move(writers);
    m_dwError = dwError;
}

CString TestElevatedSelf::Program()
{
    return OwnExecutablePath();
}

DWORD TestElevatedSelf::FindWriters(std::vector<UnsafeWriter>& writers)
{
    std::lock_guard<std::mutex> lock(m_lock);
    writers = m_writers;
    return m_dwError;
}

}  // namespace testsupport
