#include "InstallerSupport.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <fstream>
#include <iterator>

#include "Registry.h"
#include "TestEnvironment.h"
#include "UnixPath.h"
#include "WindowActions.h"

namespace installtest {

const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Depotwarden";
const wchar_t kEventSourceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Depotwarden";
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kRunValue[] = L"depotwarden";

namespace {

std::wstring FolderPath(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return std::wstring();
    return path;
}

}  // namespace

std::wstring InstallerPath()
{
    return WindowsPathOf(DW_INSTALLER_PATH);
}

std::wstring PackageVersion()
{
    return DW_PACKAGE_VERSION;
}

std::wstring ProgramFilesDir()
{
    return FolderPath(CSIDL_PROGRAM_FILES);
}

std::wstring InstallDir()
{
    return ProgramFilesDir() + L"\\Depotwarden";
}

std::wstring InstalledExe()
{
    return InstallDir() + L"\\depotwarden.exe";
}

std::wstring InstalledUninstaller()
{
    return InstallDir() + L"\\uninstall.exe";
}

std::wstring CommonProgramsDir()
{
    return FolderPath(CSIDL_COMMON_PROGRAMS);
}

std::wstring ShortcutPath()
{
    return CommonProgramsDir() + L"\\Depotwarden.lnk";
}

ChildProcess Launch(const std::wstring& commandLine, const std::wstring& workingDir)
{
    ChildProcess process;
    process.Start(commandLine, workingDir);
    return process;
}

DWORD RunInstaller(const std::wstring& arguments, DWORD dwTimeoutMs)
{
    ChildProcess setup = Launch(L"\"" + InstallerPath() + L"\" " + arguments);
    DWORD code = ~0u;
    if (!setup.Started() || !setup.WaitForExit(dwTimeoutMs, &code)) {
        setup.Kill();
        return ~0u;
    }
    return code;
}

void RemoveUninstallerCopies()
{
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = temp;
    WIN32_FIND_DATAW data = {};
    HANDLE hFind = ::FindFirstFileW((folder + L"~nsu*.tmp").c_str(), &data);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) testenv::RemoveTree(folder + data.cFileName);
        } while (::FindNextFileW(hFind, &data));
        ::FindClose(hFind);
    }

    // Pairs of source and target; an empty target means removal.
    const wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";
    const wchar_t kPending[] = L"PendingFileRenameOperations";
    DWORD type = 0;
    std::vector<BYTE> raw;
    if (!testsupport::ReadRegRaw(HKEY_LOCAL_MACHINE, kSessionManager, kPending, type, raw) || type != REG_MULTI_SZ) {
        return;
    }
    std::vector<std::wstring> entries;
    const wchar_t* p = reinterpret_cast<const wchar_t*>(raw.data());
    const wchar_t* end = p + raw.size() / sizeof(wchar_t);
    while (p < end) {
        const wchar_t* q = p;
        while (q < end && *q != L'\0') ++q;
        entries.emplace_back(p, q);
        p = q + 1;
    }
    const std::wstring copyPrefix = L"\\??\\" + folder + L"~nsu";
    std::vector<wchar_t> kept;
    bool bDropped = false;
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
        if (_wcsnicmp(entries[i].c_str(), copyPrefix.c_str(), copyPrefix.size()) == 0) {
            bDropped = true;
            continue;
        }
        for (size_t k : {i, i + 1}) {
            kept.insert(kept.end(), entries[k].begin(), entries[k].end());
            kept.push_back(L'\0');
        }
    }
    if (!bDropped) return;
    if (kept.empty()) {
        testsupport::DeleteRegValue(HKEY_LOCAL_MACHINE, kSessionManager, kPending);
    } else {
        kept.push_back(L'\0');
        testsupport::WriteRegRaw(HKEY_LOCAL_MACHINE, kSessionManager, kPending, REG_MULTI_SZ, kept.data(),
                                 static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
    }
}

ChildProcess StartUninstaller(const std::wstring& arguments)
{
    // The temporary folder is the working folder, so that the first copy
    // keeps no handle on the installation folder.
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    ChildProcess first = Launch(L"\"" + InstalledUninstaller() + L"\" " + arguments, temp);
    if (!first.Started()) return ChildProcess();
    // The first copy's handle stays open until the second copy is found, so
    // that its process id is not reused meanwhile.
    if (!first.WaitForExit(30000)) {
        first.Kill();
        return ChildProcess();
    }
    // The only process it starts is the copy (NSIS names it Un.exe or Au_.exe).
    ChildProcess copy;
    for (DWORD pid : testsupport::ChildProcessesOf(first.Id())) {
        if (copy.Open(pid)) break;
    }
    return copy;
}

DWORD RunUninstaller(const std::wstring& arguments, DWORD dwTimeoutMs)
{
    ChildProcess copy = StartUninstaller(arguments);
    DWORD code = ~0u;
    if (!copy.Started() || !copy.WaitForExit(dwTimeoutMs, &code)) {
        copy.Kill();
        return ~0u;
    }
    return code;
}

std::wstring ShortcutTarget(const std::wstring& linkPath)
{
    std::wstring target;
    HRESULT hrInit = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* pLink = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                     reinterpret_cast<void**>(&pLink)))) {
        IPersistFile* pFile = nullptr;
        if (SUCCEEDED(pLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pFile)))) {
            if (SUCCEEDED(pFile->Load(linkPath.c_str(), STGM_READ))) {
                wchar_t path[MAX_PATH] = {};
                if (SUCCEEDED(pLink->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH))) target = path;
            }
            pFile->Release();
        }
        pLink->Release();
    }
    if (SUCCEEDED(hrInit)) ::CoUninitialize();
    return target;
}

std::wstring VersionString(const std::wstring& exePath, const wchar_t* pszName)
{
    DWORD dwHandle = 0;
    DWORD cb = ::GetFileVersionInfoSizeW(exePath.c_str(), &dwHandle);
    if (cb == 0) return std::wstring();
    std::vector<BYTE> block(cb);
    if (!::GetFileVersionInfoW(exePath.c_str(), 0, cb, block.data())) return std::wstring();
    struct Translation {
        WORD wLanguage, wCodePage;
    }* pTranslation = nullptr;
    UINT cbTranslation = 0;
    if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pTranslation),
                          &cbTranslation) ||
        cbTranslation < sizeof(Translation)) {
        return std::wstring();
    }
    wchar_t query[96];
    swprintf(query, 96, L"\\StringFileInfo\\%04x%04x\\%ls", pTranslation->wLanguage, pTranslation->wCodePage, pszName);
    wchar_t* pValue = nullptr;
    UINT cchValue = 0;
    if (!::VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&pValue), &cchValue) || pValue == nullptr) {
        return std::wstring();
    }
    return pValue;
}

bool SameFileContent(const std::wstring& a, const std::wstring& b)
{
    std::ifstream fa(UnixPathOf(a), std::ios::binary), fb(UnixPathOf(b), std::ios::binary);
    if (!fa || !fb) return false;
    std::string ca((std::istreambuf_iterator<char>(fa)), std::istreambuf_iterator<char>());
    std::string cb((std::istreambuf_iterator<char>(fb)), std::istreambuf_iterator<char>());
    return ca == cb;
}

unsigned long long FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return ~0ull;
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool FileExists(const std::wstring& path)
{
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FolderExists(const std::wstring& path)
{
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int SuspendProcess(DWORD pid)
{
    int nSuspended = 0;
    HANDLE hSnap = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (hSnap == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL b = ::Thread32First(hSnap, &entry); b; b = ::Thread32Next(hSnap, &entry)) {
        if (entry.th32OwnerProcessID != pid) continue;
        HANDLE hThread = ::OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (hThread == nullptr) continue;
        if (::SuspendThread(hThread) != static_cast<DWORD>(-1)) ++nSuspended;
        ::CloseHandle(hThread);
    }
    ::CloseHandle(hSnap);
    return nSuspended;
}

}  // namespace installtest
