#include "elevation/ElevationRunner.h"

namespace {

IElevationRunner* s_pRunner = nullptr;

// ProcessBasicInformation of NtQueryInformationProcess, which Windows 2000
// has; GetProcessId came with XP SP1.
struct BasicInformation {
    LONG_PTR ExitStatus;
    PVOID PebBaseAddress;
    ULONG_PTR AffinityMask;
    LONG_PTR BasePriority;
    ULONG_PTR UniqueProcessId;
    ULONG_PTR InheritedFromUniqueProcessId;
};

DWORD ProcessIdOf(HANDLE hProcess)
{
    using GetProcessIdFn = DWORD(WINAPI*)(HANDLE);
    const auto pfnGetProcessId = reinterpret_cast<GetProcessIdFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetProcessId")));
    if (pfnGetProcessId != nullptr) return pfnGetProcessId(hProcess);
    using QueryFn = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
    const auto pfnQuery = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    BasicInformation info = {};
    if (pfnQuery == nullptr || pfnQuery(hProcess, 0, &info, sizeof(info), nullptr) < 0) return 0;
    return static_cast<DWORD>(info.UniqueProcessId);
}

}  // namespace

DWORD IElevationRunner::ProcessId(HANDLE hRun)
{
    return ProcessIdOf(hRun);
}

DWORD CShellElevationRunner::Start(HWND hWndOwner, const CString& strExecutable, const CString& strParameters,
                                   CHandle& hRun)
{
    hRun.Close();
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.hwnd = hWndOwner;
    info.lpVerb = L"runas";
    info.lpFile = strExecutable;
    info.lpParameters = strParameters;
    info.nShow = SW_HIDE;
    if (!m_pfnShellExecute(&info)) {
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
