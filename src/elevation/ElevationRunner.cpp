#include "elevation/ElevationRunner.h"

#include <shellapi.h>

namespace {

IElevationRunner* s_pRunner = nullptr;

}  // namespace

DWORD CShellElevationRunner::Start(HWND hWndOwner, const CString& strExecutable, const CString& strParameters,
                                   CHandle& hRun)
{
    hRun.Close();
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = hWndOwner;
    info.lpVerb = L"runas";
    info.lpFile = strExecutable;
    info.lpParameters = strParameters;
    info.nShow = SW_HIDE;
    if (!::ShellExecuteExW(&info)) {
        DWORD dwError = ::GetLastError();
        return dwError != ERROR_SUCCESS ? dwError : ERROR_GEN_FAILURE;
    }
    // Without a process handle there is nothing to wait for, and no result:
    // the shell handed the start to something else.
    if (info.hProcess == nullptr) return ERROR_INVALID_HANDLE;
    hRun.Attach(info.hProcess);
    return ERROR_SUCCESS;
}

IElevationRunner& ElevationRunner()
{
    static CShellElevationRunner s_shellRunner;
    return s_pRunner != nullptr ? *s_pRunner : s_shellRunner;
}

void SetElevationRunner(IElevationRunner* pRunner)
{
    s_pRunner = pRunner;
}
