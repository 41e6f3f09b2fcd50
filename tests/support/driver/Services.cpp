#include "Services.h"

#include "FailingServiceManager.h"
#include "GuiThread.h"

namespace testsupport {

namespace {

struct Sc {
    SC_HANDLE h;
    explicit Sc(SC_HANDLE handle) : h(handle) {}
    ~Sc()
    {
        if (h != nullptr) ::CloseServiceHandle(h);
    }
    Sc(const Sc&) = delete;
    Sc& operator=(const Sc&) = delete;
};

}  // namespace

ServiceConfig ServiceConfigOf(const QUERY_SERVICE_CONFIGW& record)
{
    auto text = [](LPCWSTR psz) { return psz ? std::wstring(psz) : std::wstring(); };
    ServiceConfig config;
    config.dwServiceType = record.dwServiceType;
    config.dwStartType = record.dwStartType;
    config.dwErrorControl = record.dwErrorControl;
    config.binaryPath = text(record.lpBinaryPathName);
    config.loadOrderGroup = text(record.lpLoadOrderGroup);
    config.dwTagId = record.dwTagId;
    config.dependencies = SplitMultiString(record.lpDependencies);
    config.startName = text(record.lpServiceStartName);
    config.displayName = text(record.lpDisplayName);
    return config;
}

bool ServiceExists(const wchar_t* pszName)
{
    Sc scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    Sc svc(::OpenServiceW(scm.h, pszName, SERVICE_QUERY_STATUS));
    return svc.h != nullptr;
}

bool QueryServiceConfigOf(ServiceConfig& config, const wchar_t* pszName)
{
    Sc scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    Sc svc(::OpenServiceW(scm.h, pszName, SERVICE_QUERY_CONFIG));
    if (svc.h == nullptr) return false;
    DWORD cbNeeded = 0;
    ::QueryServiceConfigW(svc.h, nullptr, 0, &cbNeeded);
    std::vector<BYTE> buffer(cbNeeded + 16);
    auto* p = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!::QueryServiceConfigW(svc.h, p, static_cast<DWORD>(buffer.size()), &cbNeeded)) return false;
    config = ServiceConfigOf(*p);
    return true;
}

DWORD ServiceState(const wchar_t* pszName)
{
    Sc scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    Sc svc(::OpenServiceW(scm.h, pszName, SERVICE_QUERY_STATUS));
    SERVICE_STATUS status = {};
    if (svc.h == nullptr || !::QueryServiceStatus(svc.h, &status)) return 0;
    return status.dwCurrentState;
}

bool WaitForServiceState(DWORD dwState, DWORD dwTimeoutMs, const wchar_t* pszName)
{
    return WaitUntil([&] { return ServiceState(pszName) == dwState; }, dwTimeoutMs);
}

bool CreateTestService(const std::wstring& binaryPath, DWORD dwStartType, const wchar_t* pszName)
{
    Sc scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    Sc svc(::CreateServiceW(scm.h, pszName, L"Subversion serve", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                            dwStartType, SERVICE_ERROR_NORMAL, binaryPath.c_str(), nullptr, nullptr,
                            L"Tcpip\0", nullptr, nullptr));
    return svc.h != nullptr;
}

bool StartTestService(const wchar_t* pszName)
{
    Sc scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    Sc svc(::OpenServiceW(scm.h, pszName, SERVICE_START | SERVICE_QUERY_STATUS));
    return svc.h != nullptr && ::StartServiceW(svc.h, 0, nullptr);
}

bool StopTestService(const wchar_t* pszName)
{
    {
        Sc scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        Sc svc(::OpenServiceW(scm.h, pszName, SERVICE_STOP | SERVICE_QUERY_STATUS));
        if (svc.h == nullptr) return false;
        // A service still starting cannot take the stop yet: ask again.
        const DWORD dwStart = ::GetTickCount();
        for (;;) {
            SERVICE_STATUS status = {};
            if (::ControlService(svc.h, SERVICE_CONTROL_STOP, &status)) break;
            const DWORD dwError = ::GetLastError();
            const bool bNotYet = dwError == ERROR_SERVICE_CANNOT_ACCEPT_CTRL || dwError == ERROR_INVALID_SERVICE_CONTROL;
            if (!bNotYet || ::GetTickCount() - dwStart > 30000) break;
            ::Sleep(100);
        }
    }
    return WaitForServiceState(SERVICE_STOPPED, 15000, pszName);
}

void RemoveTestService(const wchar_t* pszName)
{
    if (!ServiceExists(pszName)) return;
    DWORD dwState = ServiceState(pszName);
    if (dwState != 0 && dwState != SERVICE_STOPPED) StopTestService(pszName);
    {
        Sc scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        Sc svc(::OpenServiceW(scm.h, pszName, DELETE));
        if (svc.h != nullptr) ::DeleteService(svc.h);
    }
    WaitUntil([&] { return !ServiceExists(pszName); }, 10000);
}

}  // namespace testsupport
