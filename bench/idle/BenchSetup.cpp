#include <winsock2.h>

#include "BenchSetup.h"

#include <tlhelp32.h>
#include <winsvc.h>

#include "BuildSettings.h"
#include "LinuxCommand.h"
#include "UnixPath.h"
#include "server/ServerGreeting.h"

namespace {

const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kRunValue[] = L"depotwarden";
const wchar_t kServiceName[] = L"svnserve";

std::wstring AppKey()
{
    return std::wstring(L"Software\\") + DW_VENDOR_KEY + L"\\depotwarden";
}

bool KeyExists(HKEY hRoot, const std::wstring& subKey)
{
    HKEY hKey = nullptr;
    if (::RegOpenKeyExW(hRoot, subKey.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    ::RegCloseKey(hKey);
    return true;
}

bool ValueExists(HKEY hRoot, const wchar_t* pszSubKey, const wchar_t* pszName)
{
    HKEY hKey = nullptr;
    if (::RegOpenKeyExW(hRoot, pszSubKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    bool bExists = ::RegQueryValueExW(hKey, pszName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    ::RegCloseKey(hKey);
    return bExists;
}

void DeleteValue(HKEY hRoot, const wchar_t* pszSubKey, const wchar_t* pszName)
{
    HKEY hKey = nullptr;
    if (::RegOpenKeyExW(hRoot, pszSubKey, 0, KEY_SET_VALUE, &hKey) != ERROR_SUCCESS) return;
    ::RegDeleteValueW(hKey, pszName);
    ::RegCloseKey(hKey);
}

unsigned FreePort()
{
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int nLength = sizeof(address);
    unsigned nPort = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &nLength) == 0) {
        nPort = ::ntohs(address.sin_port);
    }
    ::closesocket(s);
    return nPort;
}

struct ServiceHandles {
    SC_HANDLE hScm = nullptr;
    SC_HANDLE hService = nullptr;
    explicit ServiceHandles(DWORD dwAccess)
    {
        hScm = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (hScm != nullptr) hService = ::OpenServiceW(hScm, kServiceName, dwAccess);
    }
    ~ServiceHandles()
    {
        if (hService != nullptr) ::CloseServiceHandle(hService);
        if (hScm != nullptr) ::CloseServiceHandle(hScm);
    }
    ServiceHandles(const ServiceHandles&) = delete;
    ServiceHandles& operator=(const ServiceHandles&) = delete;
};

}  // namespace

std::wstring WindowsPathOfLinux(const char* pszLinuxPath)
{
    std::wstring path = L"Z:";
    for (const char* p = pszLinuxPath; *p != '\0'; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    return path;
}

bool PrepareFolder(BenchFolder& bench, const std::wstring& appSource, const std::wstring& standinSource,
                   std::wstring& error)
{
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    wchar_t szTemp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, szTemp);
    bench.folder = std::wstring(szTemp) + L"depotwarden-bench-" + std::to_wstring(::GetCurrentProcessId());
    if (!::CreateDirectoryW(bench.folder.c_str(), nullptr)) {
        error = L"cannot make " + bench.folder;
        return false;
    }
    bench.appExe = bench.folder + L"\\depotwarden.exe";
    bench.standinExe = bench.folder + L"\\svnserve.exe";
    bench.reposRoot = bench.folder + L"\\repos";
    if (!::CopyFileW(appSource.c_str(), bench.appExe.c_str(), TRUE) ||
        !::CopyFileW(standinSource.c_str(), bench.standinExe.c_str(), TRUE)) {
        error = L"cannot copy " + appSource + L" and " + standinSource;
        return false;
    }
    const std::string root = UnixPathOf(bench.reposRoot);
    LinuxCommandResult r =
        RunLinuxCommand("mkdir -p " + ShellQuote(root) + " && svnadmin create " + ShellQuote(root + "/repo"), 60000);
    if (r.exitCode != 0) {
        error = L"svnadmin failed: " + WideOfUtf8(r.err);
        return false;
    }
    bench.port = FreePort();
    if (bench.port == 0) {
        error = L"no free port";
        return false;
    }
    return true;
}

void RemoveFolder(const BenchFolder& bench)
{
    if (bench.folder.empty()) return;
    const std::string folder = UnixPathOf(bench.folder);
    if (!folder.empty()) RunLinuxCommand("rm -rf -- " + ShellQuote(folder), 60000);
}

bool CheckNothingInstalled(std::wstring& error)
{
    if (KeyExists(HKEY_CURRENT_USER, AppKey())) {
        error = L"HKCU\\" + AppKey() + L" exists";
    } else if (ValueExists(HKEY_LOCAL_MACHINE, kRunKey, kRunValue) || ValueExists(HKEY_CURRENT_USER, kRunKey, kRunValue)) {
        error = L"a Run value \"depotwarden\" exists";
    } else {
        ServiceHandles handles(SERVICE_QUERY_STATUS);
        if (handles.hService != nullptr) error = L"the service \"svnserve\" exists";
    }
    if (!error.empty()) error += L"; run the benchmark in a Wine prefix of its own (tools/bench-idle.sh does)";
    return error.empty();
}

bool StoreSettings(const BenchFolder& bench, std::wstring& error)
{
    HKEY hKey = nullptr;
    const std::wstring key = AppKey() + L"\\Settings";
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr) !=
        ERROR_SUCCESS) {
        error = L"cannot create HKCU\\" + key;
        return false;
    }
    auto setString = [hKey](const wchar_t* pszName, const std::wstring& value) {
        ::RegSetValueExW(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    };
    setString(L"RepositoryPath", bench.reposRoot);
    setString(L"ListenPort", std::to_wstring(bench.port));
    setString(L"svnserve", bench.standinExe);
    const DWORD dwOn = 1;
    ::RegSetValueExW(hKey, L"Autorun", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwOn), sizeof(dwOn));
    ::RegCloseKey(hKey);
    return true;
}

void RemoveSettings()
{
    const std::wstring app = AppKey();
    ::RegDeleteKeyW(HKEY_CURRENT_USER, (app + L"\\Settings").c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, app.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, (std::wstring(L"Software\\") + DW_VENDOR_KEY).c_str());
    DeleteValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValue);
    DeleteValue(HKEY_CURRENT_USER, kRunKey, kRunValue);
}

bool CreateBenchService(const BenchFolder& bench)
{
    SC_HANDLE hScm = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (hScm == nullptr) return false;
    const std::wstring binaryPath = L"\"" + bench.standinExe + L"\" --service --root \"" + bench.reposRoot +
                                    L"\" --listen-port " + std::to_wstring(bench.port);
    SC_HANDLE hService = ::CreateServiceW(hScm, kServiceName, L"Subversion serve", SERVICE_ALL_ACCESS,
                                          SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                          binaryPath.c_str(), nullptr, nullptr, L"Tcpip\0", nullptr, nullptr);
    if (hService != nullptr) ::CloseServiceHandle(hService);
    ::CloseServiceHandle(hScm);
    return hService != nullptr;
}

bool StartBenchService()
{
    ServiceHandles handles(SERVICE_START);
    return handles.hService != nullptr && ::StartServiceW(handles.hService, 0, nullptr);
}

bool SendServiceStop()
{
    ServiceHandles handles(SERVICE_STOP);
    SERVICE_STATUS status = {};
    return handles.hService != nullptr && ::ControlService(handles.hService, SERVICE_CONTROL_STOP, &status);
}

DWORD BenchServiceState()
{
    ServiceHandles handles(SERVICE_QUERY_STATUS);
    SERVICE_STATUS status = {};
    if (handles.hService == nullptr || !::QueryServiceStatus(handles.hService, &status)) return 0;
    return status.dwCurrentState;
}

void DeleteBenchService()
{
    if (BenchServiceState() == SERVICE_RUNNING) {
        SendServiceStop();
        for (int i = 0; i < 150 && BenchServiceState() != SERVICE_STOPPED; ++i) ::Sleep(100);
    }
    ServiceHandles handles(DELETE);
    if (handles.hService != nullptr) ::DeleteService(handles.hService);
}

bool Launch(const std::wstring& commandLine, const std::wstring& directory, PROCESS_INFORMATION& pi)
{
    std::wstring buffer = commandLine;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    return ::CreateProcessW(nullptr, &buffer[0], nullptr, nullptr, FALSE, 0, nullptr,
                            directory.empty() ? nullptr : directory.c_str(), &si, &pi) != FALSE;
}

bool WaitForGreeting(unsigned nPort, DWORD dwTimeoutMs)
{
    const DWORD dwStart = ::GetTickCount();
    while (::GetTickCount() - dwStart < dwTimeoutMs) {
        if (ProbeServerGreeting(nPort, 250) == GreetingReceived) return true;
        ::Sleep(100);
    }
    return false;
}

bool WaitForPortClosed(unsigned nPort, DWORD dwTimeoutMs)
{
    const DWORD dwStart = ::GetTickCount();
    while (::GetTickCount() - dwStart < dwTimeoutMs) {
        if (ProbeServerGreeting(nPort, 250) == GreetingRefused) return true;
        ::Sleep(50);
    }
    return false;
}

DWORD ChildProcessOf(DWORD dwParentId, const wchar_t* pszImage)
{
    DWORD dwId = 0;
    HANDLE hSnapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL b = ::Process32FirstW(hSnapshot, &entry); b && dwId == 0; b = ::Process32NextW(hSnapshot, &entry)) {
        if (entry.th32ParentProcessID == dwParentId && lstrcmpiW(entry.szExeFile, pszImage) == 0) {
            dwId = entry.th32ProcessID;
        }
    }
    ::CloseHandle(hSnapshot);
    return dwId;
}
