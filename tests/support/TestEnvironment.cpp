#include "TestEnvironment.h"

#include <windows.h>

#include <string>

namespace {

std::wstring FromLinuxPath(const char* path)
{
    std::wstring result = L"Z:";
    for (const char* p = path; *p != '\0'; ++p) result += (*p == '/') ? L'\\' : static_cast<wchar_t>(*p);
    return result;
}

}  // namespace

namespace testenv {

std::wstring TestProgramDir()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s(path);
    return s.substr(0, s.find_last_of(L"\\/"));
}

std::wstring BinaryDir()
{
    return FromLinuxPath(DW_TEST_BINARY_DIR);
}

std::wstring DepotwardenExe()
{
    return BinaryDir() + L"\\depotwarden.exe";
}

std::wstring StandinExe()
{
    return FromLinuxPath(DW_STANDIN_EXE_DIR) + L"\\svnserve.exe";
}

std::wstring RealServerDir()
{
    const char* dir = DW_REAL_SVNSERVE_DIR;
    return *dir == '\0' ? std::wstring() : FromLinuxPath(dir);
}

std::wstring MakeTempDir(const wchar_t* prefix)
{
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    for (unsigned n = ::GetTickCount();; ++n) {
        std::wstring dir = std::wstring(temp) + prefix + L"-" + std::to_wstring(::GetCurrentProcessId()) +
                           L"-" + std::to_wstring(n);
        if (::CreateDirectoryW(dir.c_str(), nullptr)) return dir;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return std::wstring();
    }
}

namespace {

// Deletes a folder's contents and the folder, walking it with extended-length
// paths so that trees deeper than MAX_PATH go too. (The shell's delete
// operation fails on such trees and, under Wine, then deletes the current
// directory's contents instead.)
void RemoveTreeExtended(const std::wstring& extendedPath)
{
    WIN32_FIND_DATAW data;
    HANDLE hFind = ::FindFirstFileW((extendedPath + L"\\*").c_str(), &data);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = extendedPath + L"\\" + name;
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                RemoveTreeExtended(child);
            } else {
                ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(child.c_str());
            }
        } while (::FindNextFileW(hFind, &data));
        ::FindClose(hFind);
    }
    ::RemoveDirectoryW(extendedPath.c_str());
}

}  // namespace

void RemoveTree(const std::wstring& path)
{
    // Only a full path below a drive's root folder is removed: never an empty
    // text, a relative path or a drive's root.
    if (path.size() < 4 || path[1] != L':' || path[2] != L'\\') return;
    std::wstring full = path;
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    if (full.size() <= 3) return;
    RemoveTreeExtended(L"\\\\?\\" + full);
}

}  // namespace testenv
