#include "service/ServiceControlManager.h"

#include <atomic>

const wchar_t kServiceName[] = L"svnserve";
const wchar_t kServiceDisplayName[] = L"Subversion serve";
// The array's own terminator is the list's second NUL.
const wchar_t kServiceDependencies[] = L"Tcpip\0";

namespace {

typedef DWORD(WINAPI* NotifyServiceStatusChangeProc)(SC_HANDLE, DWORD, ServiceNotifyRecord*);

// NotifyServiceStatusChangeW, or null on systems before Vista.
NotifyServiceStatusChangeProc LoadNotifyServiceStatusChange()
{
    HMODULE hAdvapi = ::GetModuleHandleW(L"advapi32.dll");
    if (!hAdvapi) return nullptr;
    return reinterpret_cast<NotifyServiceStatusChangeProc>(
        reinterpret_cast<void*>(::GetProcAddress(hAdvapi, "NotifyServiceStatusChangeW")));
}

class CRealServiceControlManager : public IServiceControlManager {
public:
    SC_HANDLE OpenSCManager(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess) override
    {
        return ::OpenSCManagerW(lpMachineName, lpDatabaseName, dwDesiredAccess);
    }

    SC_HANDLE OpenService(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess) override
    {
        return ::OpenServiceW(hSCManager, lpServiceName, dwDesiredAccess);
    }

    SC_HANDLE CreateService(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName,
                            DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                            DWORD dwErrorControl, LPCWSTR lpBinaryPathName, LPCWSTR lpLoadOrderGroup,
                            LPDWORD lpdwTagId, LPCWSTR lpDependencies, LPCWSTR lpServiceStartName,
                            LPCWSTR lpPassword) override
    {
        return ::CreateServiceW(hSCManager, lpServiceName, lpDisplayName, dwDesiredAccess, dwServiceType,
                                dwStartType, dwErrorControl, lpBinaryPathName, lpLoadOrderGroup,
                                lpdwTagId, lpDependencies, lpServiceStartName, lpPassword);
    }

    BOOL DeleteService(SC_HANDLE hService) override { return ::DeleteService(hService); }

    BOOL ChangeServiceConfig(SC_HANDLE hService, DWORD dwServiceType, DWORD dwStartType,
                             DWORD dwErrorControl, LPCWSTR lpBinaryPathName, LPCWSTR lpLoadOrderGroup,
                             LPDWORD lpdwTagId, LPCWSTR lpDependencies, LPCWSTR lpServiceStartName,
                             LPCWSTR lpPassword, LPCWSTR lpDisplayName) override
    {
        return ::ChangeServiceConfigW(hService, dwServiceType, dwStartType, dwErrorControl,
                                      lpBinaryPathName, lpLoadOrderGroup, lpdwTagId, lpDependencies,
                                      lpServiceStartName, lpPassword, lpDisplayName);
    }

    BOOL ChangeServiceConfig2(SC_HANDLE hService, DWORD dwInfoLevel, LPVOID lpInfo) override
    {
        return ::ChangeServiceConfig2W(hService, dwInfoLevel, lpInfo);
    }

    BOOL StartService(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors) override
    {
        return ::StartServiceW(hService, dwNumServiceArgs, lpServiceArgVectors);
    }

    BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) override
    {
        return ::QueryServiceStatus(hService, lpServiceStatus);
    }

    BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) override
    {
        return ::ControlService(hService, dwControl, lpServiceStatus);
    }

    BOOL QueryServiceConfig(SC_HANDLE hService, LPQUERY_SERVICE_CONFIGW lpServiceConfig, DWORD cbBufSize,
                            LPDWORD pcbBytesNeeded) override
    {
        return ::QueryServiceConfigW(hService, lpServiceConfig, cbBufSize, pcbBytesNeeded);
    }

    BOOL CloseServiceHandle(SC_HANDLE hSCObject) override { return ::CloseServiceHandle(hSCObject); }

    DWORD NotifyServiceStatusChange(SC_HANDLE hService, DWORD dwNotifyMask,
                                    ServiceNotifyRecord* pNotifyBuffer) override
    {
        static const NotifyServiceStatusChangeProc pfnNotify = LoadNotifyServiceStatusChange();
        if (!pfnNotify) return ERROR_CALL_NOT_IMPLEMENTED;
        return pfnNotify(hService, dwNotifyMask, pNotifyBuffer);
    }
};

CRealServiceControlManager theRealManager;
std::atomic<IServiceControlManager*> theInstalledManager{nullptr};

}  // namespace

IServiceControlManager& ServiceControlManager()
{
    IServiceControlManager* pManager = theInstalledManager.load();
    return pManager ? *pManager : theRealManager;
}

IServiceControlManager& RealServiceControlManager()
{
    return theRealManager;
}

void SetServiceControlManager(IServiceControlManager* pManager)
{
    theInstalledManager.store(pManager);
}
