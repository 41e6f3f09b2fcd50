#include <winsock2.h>

#include "BenchSetup.h"

#include <winsvc.h>

#include "BuildSettings.h"
#include "LinuxCommand.h"
#include "Registry.h"
#include "Services.h"
#include "TestEnvironment.h"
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

}  // namespace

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
    if (!bench.folder.empty()) testenv::RemoveTree(bench.folder);
}

bool CheckNothingInstalled(std::wstring& error)
{
    if (testsupport::RegKeyExists(HKEY_CURRENT_USER, AppKey())) {
        error = L"HKCU\\" + AppKey() + L" exists";
    } else if (testsupport::RegValueExists(HKEY_LOCAL_MACHINE, kRunKey, kRunValue) ||
               testsupport::RegValueExists(HKEY_CURRENT_USER, kRunKey, kRunValue)) {
        error = L"a Run value \"depotwarden\" exists";
    } else if (testsupport::ServiceExists(kServiceName)) {
        error = L"the service \"svnserve\" exists";
    }
    if (!error.empty()) error += L"; run the benchmark in a Wine prefix of its own (tools/bench-idle.sh does)";
    return error.empty();
}

bool StoreSettings(const BenchFolder& bench, std::wstring& error)
{
    const std::wstring key = testsupport::SettingsKeyPath();
    if (!testsupport::WriteRegString(HKEY_CURRENT_USER, key, L"RepositoryPath", bench.reposRoot) ||
        !testsupport::WriteRegString(HKEY_CURRENT_USER, key, L"ListenPort", std::to_wstring(bench.port)) ||
        !testsupport::WriteRegString(HKEY_CURRENT_USER, key, L"svnserve", bench.standinExe) ||
        !testsupport::WriteRegDword(HKEY_CURRENT_USER, key, L"Autorun", 1)) {
        error = L"cannot store the settings in HKCU\\" + key;
        return false;
    }
    return true;
}

void RemoveSettings()
{
    const std::wstring app = AppKey();
    ::RegDeleteKeyW(HKEY_CURRENT_USER, (app + L"\\Settings").c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, app.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, (std::wstring(L"Software\\") + DW_VENDOR_KEY).c_str());
    testsupport::DeleteRegValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValue);
    testsupport::DeleteRegValue(HKEY_CURRENT_USER, kRunKey, kRunValue);
}

bool CreateBenchService(const BenchFolder& bench)
{
    const std::wstring binaryPath = L"\"" + bench.standinExe + L"\" --service --root \"" + bench.reposRoot +
                                    L"\" --listen-port " + std::to_wstring(bench.port);
    return testsupport::CreateTestService(binaryPath, SERVICE_DEMAND_START, kServiceName);
}

bool SendServiceStop()
{
    SC_HANDLE hScm = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE hService = hScm != nullptr ? ::OpenServiceW(hScm, kServiceName, SERVICE_STOP) : nullptr;
    SERVICE_STATUS status = {};
    const bool bSent = hService != nullptr && ::ControlService(hService, SERVICE_CONTROL_STOP, &status);
    if (hService != nullptr) ::CloseServiceHandle(hService);
    if (hScm != nullptr) ::CloseServiceHandle(hScm);
    return bSent;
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
