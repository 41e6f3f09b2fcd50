#include "BenchServer.h"

#include <winsock2.h>
#include <windows.h>
#include <winsvc.h>

#include "BenchProcess.h"
#include "LinuxCommand.h"
#include "UnixPath.h"

namespace bench {

namespace {

constexpr wchar_t kServiceName[] = L"svnserve";

// Closes a service manager handle.
struct ScHandle {
    SC_HANDLE h;
    explicit ScHandle(SC_HANDLE handle) : h(handle) {}
    ~ScHandle()
    {
        if (h != nullptr) ::CloseServiceHandle(h);
    }
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
};

SOCKET Connect(unsigned port)
{
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

std::wstring NewTempPath(const wchar_t* pszPrefix)
{
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    for (unsigned n = ::GetTickCount();; ++n) {
        std::wstring dir = std::wstring(temp) + pszPrefix + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                           std::to_wstring(n);
        if (::CreateDirectoryW(dir.c_str(), nullptr)) return dir;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return std::wstring();
    }
}

}  // namespace

bool StartSockets()
{
    static const bool s_bStarted = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return s_bStarted;
}

bool PortGreets(unsigned port)
{
    SOCKET s = Connect(port);
    if (s == INVALID_SOCKET) return false;
    DWORD timeout = 2000;
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    std::string greeting;
    char buffer[256];
    while (greeting.size() < 11) {
        int n = ::recv(s, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        greeting.append(buffer, static_cast<size_t>(n));
    }
    ::closesocket(s);
    return greeting.compare(0, 11, "( success (") == 0;
}

bool PortFree(unsigned port)
{
    SOCKET s = Connect(port);
    if (s == INVALID_SOCKET) return true;
    ::closesocket(s);
    return false;
}

bool SvnList(unsigned port, const std::string& repository)
{
    std::string url = "svn://127.0.0.1:" + std::to_string(port) + "/" + repository;
    LinuxCommandResult r = RunLinuxCommand("svn ls --non-interactive --no-auth-cache " + ShellQuote(url), 30000);
    return r.started && r.exitCode == 0;
}

RepositoryRoot::RepositoryRoot(const std::string& repository) : m_path(NewTempPath(L"bench-repos"))
{
    if (m_path.empty()) return;
    LinuxCommandResult r =
        RunLinuxCommand("svnadmin create " + ShellQuote(UnixPathOf(m_path) + "/" + repository), 60000);
    m_bValid = r.started && r.exitCode == 0;
}

RepositoryRoot::~RepositoryRoot()
{
    RemoveFolder(m_path);
}

TempFolder::TempFolder(const wchar_t* pszPrefix) : m_path(NewTempPath(pszPrefix)) {}

TempFolder::~TempFolder()
{
    RemoveFolder(m_path);
}

void RemoveFolder(const std::wstring& path)
{
    if (path.empty()) return;
    std::string unixPath = UnixPathOf(path);
    if (unixPath.empty() || unixPath == "/") return;
    RunLinuxCommand("rm -rf -- " + ShellQuote(unixPath), 30000);
}

bool ServiceExists(const wchar_t* pszName)
{
    ScHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    ScHandle svc(::OpenServiceW(scm.h, pszName, SERVICE_QUERY_STATUS));
    return svc.h != nullptr;
}

ScopedService::ScopedService(const std::wstring& binaryPath)
{
    if (ServiceExists(kServiceName)) return;
    ScHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ScHandle svc(::CreateServiceW(scm.h, kServiceName, L"Subversion serve", SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                  binaryPath.c_str(), nullptr, nullptr, L"Tcpip\0", nullptr, nullptr));
    m_bCreated = svc.h != nullptr;
}

ScopedService::~ScopedService()
{
    if (!m_bCreated) return;
    Stop();
    ScHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    ScHandle svc(::OpenServiceW(scm.h, kServiceName, DELETE));
    if (svc.h != nullptr) ::DeleteService(svc.h);
}

DWORD ScopedService::State() const
{
    ScHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    ScHandle svc(::OpenServiceW(scm.h, kServiceName, SERVICE_QUERY_STATUS));
    SERVICE_STATUS status = {};
    if (svc.h == nullptr || !::QueryServiceStatus(svc.h, &status)) return 0;
    return status.dwCurrentState;
}

bool ScopedService::Start() const
{
    ScHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    ScHandle svc(::OpenServiceW(scm.h, kServiceName, SERVICE_START));
    return svc.h != nullptr && ::StartServiceW(svc.h, 0, nullptr);
}

bool ScopedService::Stop() const
{
    {
        ScHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        ScHandle svc(::OpenServiceW(scm.h, kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS));
        if (svc.h == nullptr) return false;
        SERVICE_STATUS status = {};
        if (::QueryServiceStatus(svc.h, &status) && status.dwCurrentState != SERVICE_STOPPED) {
            ::ControlService(svc.h, SERVICE_CONTROL_STOP, &status);
        }
    }
    const double t0 = NowMs();
    while (NowMs() - t0 < 20000) {
        DWORD state = State();
        if (state == SERVICE_STOPPED || state == 0) return true;
        ::Sleep(20);
    }
    return false;
}

}  // namespace bench
