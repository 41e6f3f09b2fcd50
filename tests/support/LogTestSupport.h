// Files, folders and Linux servers for the tests of the server's log, the
// client address and the access check.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LinuxCommand.h"
#include "TestEnvironment.h"
#include "UnixPath.h"

namespace logtest {

// A new empty folder, removed with everything in it at the end.
class TempFolder {
public:
    explicit TempFolder(const wchar_t* prefix = L"dw-log") : m_path(testenv::MakeTempDir(prefix)) {}
    ~TempFolder() { testenv::RemoveTree(m_path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& Path() const { return m_path; }
    std::wstring operator/(const std::wstring& name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

inline bool WriteBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD dwWritten = 0;
    const BOOL bOk = bytes.empty() || ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &dwWritten, nullptr);
    ::CloseHandle(h);
    return bOk && dwWritten == bytes.size();
}

inline bool AppendBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE h = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD dwWritten = 0;
    const BOOL bOk = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &dwWritten, nullptr);
    ::CloseHandle(h);
    return bOk && dwWritten == bytes.size();
}

// The file's bytes; "<missing>" when it cannot be read.
inline std::string ReadBytes(const std::wstring& path)
{
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char buffer[65536];
    DWORD dwRead = 0;
    while (::ReadFile(h, buffer, sizeof(buffer), &dwRead, nullptr) && dwRead > 0) bytes.append(buffer, dwRead);
    ::CloseHandle(h);
    return bytes;
}

inline bool FileExists(const std::wstring& path)
{
    const DWORD dwAttributes = ::GetFileAttributesW(path.c_str());
    return dwAttributes != INVALID_FILE_ATTRIBUTES && !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Runs a shell command line on the Linux side; its exit code, or -1.
inline int Linux(const std::string& commandLine, std::string* pOutput = nullptr, DWORD dwTimeoutMs = 30000)
{
    LinuxCommandResult result = RunLinuxCommand(commandLine, dwTimeoutMs);
    if (pOutput) *pOutput = result.out + result.err;
    return result.exitCode;
}

inline std::string Q(const std::wstring& windowsPath)
{
    return ShellQuote(UnixPathOf(windowsPath));
}

// svnadmin create ROOT\NAME with Debian's svnadmin.
inline bool CreateRepository(const std::wstring& root, const std::wstring& name)
{
    return Linux("svnadmin create " + Q(root + L"\\" + name)) == 0;
}

// The svn client's options for a test: nothing asked, nothing stored.
constexpr const char* kSvnOptions = " --non-interactive --no-auth-cache";

}  // namespace logtest
