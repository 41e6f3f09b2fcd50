#include "TestEnvironment.h"

#include <windows.h>
#include <shellapi.h>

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

void RemoveTree(const std::wstring& path)
{
    if (path.empty()) return;
    std::wstring from = path + L'\0';
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    ::SHFileOperationW(&op);
}

}  // namespace testenv
