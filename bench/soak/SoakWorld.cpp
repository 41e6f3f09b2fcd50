#include "SoakWorld.h"

#include <windows.h>

#include <cstdio>

#include "Registry.h"
#include "Services.h"
#include "TestEnvironment.h"

namespace soak {

namespace {

constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"depotwarden";
// The program's single-instance mutex.
constexpr wchar_t kProgramMutex[] = L"Subversion Depotwarden";

std::wstring FolderOf(const std::wstring& path)
{
    const size_t at = path.find_last_of(L"\\/");
    return at == std::wstring::npos ? std::wstring(L".") : path.substr(0, at);
}

// Software\<vendor>\depotwarden, the parent of the settings key.
std::wstring AppKey()
{
    return FolderOf(testsupport::SettingsKeyPath());
}

std::wstring VendorKey()
{
    return FolderOf(AppKey());
}

}  // namespace

SoakWorld::~SoakWorld()
{
    if (testsupport::ServiceExists()) {
        std::fwprintf(stderr, L"soak_bench: the \"svnserve\" service was left; removing it\n");
        testsupport::RemoveTestService();
    }
    if (m_bSettingsStored) {
        testsupport::DeleteRegTree(HKEY_CURRENT_USER, AppKey());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, VendorKey().c_str());
        testsupport::DeleteRegValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValue);
        testsupport::DeleteRegValue(HKEY_CURRENT_USER, kRunKey, kRunValue);
    }
    m_root.reset();
    if (!m_folder.empty()) testenv::RemoveTree(m_folder);
}

bool SoakWorld::CheckNothingInstalled(std::wstring& error)
{
    HANDLE hMutex = ::OpenMutexW(SYNCHRONIZE, FALSE, kProgramMutex);
    if (hMutex != nullptr) {
        ::CloseHandle(hMutex);
        error = L"Depotwarden runs in this session";
    } else if (testsupport::RegKeyExists(HKEY_CURRENT_USER, AppKey())) {
        error = L"HKCU\\" + AppKey() + L" exists";
    } else if (testsupport::RegValueExists(HKEY_LOCAL_MACHINE, kRunKey, kRunValue) ||
               testsupport::RegValueExists(HKEY_CURRENT_USER, kRunKey, kRunValue)) {
        error = L"a Run value \"depotwarden\" exists";
    } else if (testsupport::ServiceExists()) {
        error = L"the service \"svnserve\" exists";
    }
    if (!error.empty()) error += L"; run the benchmark in a Wine prefix of its own (tools/bench-soak.sh does)";
    return error.empty();
}

std::wstring SoakWorld::RootPath() const
{
    return m_root ? m_root->Path() : std::wstring();
}

bool SoakWorld::Prepare(const std::wstring& programSource, const std::wstring& serverSource, std::wstring& error)
{
    m_folder = testenv::MakeTempDir(L"soak");
    if (m_folder.empty()) {
        error = L"cannot make a temporary folder";
        return false;
    }
    if (!::CopyFileW(programSource.c_str(), ProgramPath().c_str(), FALSE)) {
        error = L"cannot copy " + programSource + L" (error " + std::to_wstring(::GetLastError()) + L")";
        return false;
    }
    if (!CopyServer(serverSource, error)) return false;

    m_root.reset(new testsupport::RepositoryRoot({kRepository}));
    const std::wstring format = RootPath() + L"\\" + std::wstring(kRepository, kRepository + sizeof kRepository - 1) +
                                L"\\format";
    if (RootPath().empty() || ::GetFileAttributesW(format.c_str()) == INVALID_FILE_ATTRIBUTES) {
        error = L"cannot make the repository (svnadmin)";
        return false;
    }

    for (int nTry = 0; nTry < 100 && m_nPort == 0; ++nTry) {
        const unsigned nPort = testsupport::NextTestPort();
        if (!testsupport::PortAccepts(nPort)) m_nPort = nPort;
    }
    if (m_nPort == 0) {
        error = L"no free port";
        return false;
    }

    const std::wstring key = testsupport::SettingsKeyPath();
    m_bSettingsStored = true;
    if (!testsupport::WriteRegString(HKEY_CURRENT_USER, key, L"RepositoryPath", RootPath()) ||
        !testsupport::WriteRegString(HKEY_CURRENT_USER, key, L"ListenPort", std::to_wstring(m_nPort)) ||
        !testsupport::WriteRegDword(HKEY_CURRENT_USER, key, L"Autorun", 0)) {
        error = L"cannot store the settings in HKCU\\" + key;
        return false;
    }
    return true;
}

// The server with the DLLs of its folder: a real Windows build of svnserve.exe
// needs its libraries beside it.
bool SoakWorld::CopyServer(const std::wstring& serverSource, std::wstring& error) const
{
    if (!::CopyFileW(serverSource.c_str(), ServerPath().c_str(), FALSE)) {
        error = L"cannot copy " + serverSource + L" (error " + std::to_wstring(::GetLastError()) + L")";
        return false;
    }
    const std::wstring from = FolderOf(serverSource);
    WIN32_FIND_DATAW data;
    HANDLE hFind = ::FindFirstFileW((from + L"\\*.dll").c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE) return true;
    bool bOk = true;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::wstring source = from + L"\\" + data.cFileName;
        if (!::CopyFileW(source.c_str(), (m_folder + L"\\" + data.cFileName).c_str(), FALSE)) {
            error = L"cannot copy " + source;
            bOk = false;
        }
    } while (bOk && ::FindNextFileW(hFind, &data));
    ::FindClose(hFind);
    return bOk;
}

}  // namespace soak
