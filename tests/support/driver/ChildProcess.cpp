#include "ChildProcess.h"

#include <tlhelp32.h>

#include <utility>

namespace testsupport {

namespace {

constexpr DWORD kKillWaitMs = 10000;

std::wstring Lower(std::wstring s)
{
    if (!s.empty()) ::CharLowerBuffW(&s[0], static_cast<DWORD>(s.size()));
    return s;
}

std::wstring FileNameOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The path of a process's executable (its first module); empty when unreadable.
std::wstring ImagePathOf(DWORD dwProcessId)
{
    HANDLE hSnapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, dwProcessId);
    if (hSnapshot == INVALID_HANDLE_VALUE) return std::wstring();
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    std::wstring path;
    if (::Module32FirstW(hSnapshot, &entry)) path = entry.szExePath;
    ::CloseHandle(hSnapshot);
    return path;
}

bool StillAlive(DWORD dwProcessId)
{
    HANDLE hProcess = ::OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, dwProcessId);
    if (hProcess == nullptr) return false;
    bool bAlive = ::WaitForSingleObject(hProcess, 0) == WAIT_TIMEOUT;
    ::CloseHandle(hProcess);
    return bAlive;
}

}  // namespace

ChildProcess::~ChildProcess()
{
    Release();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : m_info(other.m_info)
{
    other.m_info = PROCESS_INFORMATION{};
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        Release();
        m_info = other.m_info;
        other.m_info = PROCESS_INFORMATION{};
    }
    return *this;
}

bool ChildProcess::Start(const std::wstring& commandLine, const std::wstring& currentFolder, DWORD* pdwError)
{
    Release();
    std::wstring buffer = commandLine;
    buffer.push_back(L'\0');
    // No standard handles, as when the shell starts a program.
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION pi = {};
    BOOL bCreated = ::CreateProcessW(nullptr, &buffer[0], nullptr, nullptr, FALSE, 0, nullptr,
                                     currentFolder.empty() ? nullptr : currentFolder.c_str(), &si, &pi);
    if (!bCreated) {
        if (pdwError != nullptr) *pdwError = ::GetLastError();
        return false;
    }
    m_info = pi;
    if (pdwError != nullptr) *pdwError = ERROR_SUCCESS;
    return true;
}

bool ChildProcess::Open(DWORD dwProcessId)
{
    Release();
    HANDLE hProcess = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, dwProcessId);
    if (hProcess == nullptr) return false;
    m_info.hProcess = hProcess;
    m_info.dwProcessId = dwProcessId;
    return true;
}

bool ChildProcess::Running() const
{
    return Started() && ::WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT;
}

bool ChildProcess::WaitForExit(DWORD dwTimeoutMs, DWORD* pdwExitCode) const
{
    if (!Started()) return true;
    if (::WaitForSingleObject(m_info.hProcess, dwTimeoutMs) != WAIT_OBJECT_0) return false;
    if (pdwExitCode != nullptr) ::GetExitCodeProcess(m_info.hProcess, pdwExitCode);
    return true;
}

void ChildProcess::Kill()
{
    if (!Running()) return;
    ::TerminateProcess(m_info.hProcess, 1);
    ::WaitForSingleObject(m_info.hProcess, kKillWaitMs);
}

void ChildProcess::Release()
{
    if (m_info.hThread != nullptr) ::CloseHandle(m_info.hThread);
    if (m_info.hProcess != nullptr) ::CloseHandle(m_info.hProcess);
    m_info = PROCESS_INFORMATION{};
}

std::vector<DWORD> ProcessesOfImage(const std::wstring& exePath)
{
    std::vector<DWORD> found;
    const std::wstring wantedPath = Lower(exePath);
    const std::wstring wantedName = Lower(FileNameOf(exePath));
    HANDLE hSnapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL bMore = ::Process32FirstW(hSnapshot, &entry); bMore; bMore = ::Process32NextW(hSnapshot, &entry)) {
        if (Lower(FileNameOf(entry.szExeFile)) != wantedName) continue;
        std::wstring path = Lower(ImagePathOf(entry.th32ProcessID));
        if (path == wantedPath || (path.empty() && StillAlive(entry.th32ProcessID))) {
            found.push_back(entry.th32ProcessID);
        }
    }
    ::CloseHandle(hSnapshot);
    return found;
}

std::vector<DWORD> ChildProcessesOf(DWORD dwParentId, const wchar_t* pszImageName)
{
    std::vector<DWORD> found;
    HANDLE hSnapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL bMore = ::Process32FirstW(hSnapshot, &entry); bMore; bMore = ::Process32NextW(hSnapshot, &entry)) {
        if (entry.th32ParentProcessID != dwParentId) continue;
        if (pszImageName != nullptr && _wcsicmp(entry.szExeFile, pszImageName) != 0) continue;
        found.push_back(entry.th32ProcessID);
    }
    ::CloseHandle(hSnapshot);
    return found;
}

std::wstring OwnImageName()
{
    wchar_t szPath[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    return FileNameOf(szPath);
}

}  // namespace testsupport
