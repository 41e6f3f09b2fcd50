#include "DisplayDpi.h"

#include <vector>

#include "Registry.h"

namespace testsupport {

namespace {

constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
constexpr wchar_t kLogPixels[] = L"LogPixels";

}  // namespace

ScopedLogPixels::ScopedLogPixels(UINT nDpi)
{
    m_bHadValue = ReadRegDword(HKEY_CURRENT_USER, kDesktopKey, kLogPixels, m_dwSaved);
    m_bSet = WriteRegDword(HKEY_CURRENT_USER, kDesktopKey, kLogPixels, nDpi);
}

ScopedLogPixels::~ScopedLogPixels()
{
    if (m_bHadValue) {
        WriteRegDword(HKEY_CURRENT_USER, kDesktopKey, kLogPixels, m_dwSaved);
    } else {
        DeleteRegValue(HKEY_CURRENT_USER, kDesktopKey, kLogPixels);
    }
}

DWORD RunThisProgramAtDpi(UINT nDpi, const std::wstring& gtestFilter, const wchar_t* pszVariable)
{
    std::vector<wchar_t> self(MAX_PATH);
    ::GetModuleFileNameW(nullptr, self.data(), MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self.data()) + L"\" --gtest_filter=" + gtestFilter;

    ScopedLogPixels dpi(nDpi);
    if (!dpi.Set()) return 0xFFFFFFFF;
    ::SetEnvironmentVariableW(pszVariable, std::to_wstring(nDpi).c_str());
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi = {};
    const BOOL bCreated =
        ::CreateProcessW(self.data(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    ::SetEnvironmentVariableW(pszVariable, nullptr);
    if (!bCreated) return 0xFFFFFFFF;
    DWORD dwExit = 0xFFFFFFFF;
    if (::WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(pi.hProcess, &dwExit);
    } else {
        ::TerminateProcess(pi.hProcess, 1);
        ::WaitForSingleObject(pi.hProcess, 10000);
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return dwExit;
}

}  // namespace testsupport
