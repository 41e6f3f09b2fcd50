// The one place that calls the Windows service control manager. Every service
// operation of the program goes through ServiceControlManager(), so tests can
// put a stand-in in front of the real manager that fails chosen calls.
#pragma once

#include <windows.h>
#include <winsvc.h>

#include <Handle.h>

// Status-change notifications exist from Vista on; the build targets Windows
// 2000, so the record and constants are declared here and the function is
// loaded at run time.
struct ServiceNotifyRecord {
    DWORD dwVersion;
    void(CALLBACK* pfnNotifyCallback)(PVOID pParameter);
    PVOID pContext;
    DWORD dwNotificationStatus;
    SERVICE_STATUS_PROCESS ServiceStatus;
    DWORD dwNotificationTriggered;
    LPWSTR pszServiceNames;
};
constexpr DWORD kServiceNotifyStatusChange = 2;  // SERVICE_NOTIFY_STATUS_CHANGE
constexpr DWORD kServiceNotifyStopped = 0x01;
constexpr DWORD kServiceNotifyStartPending = 0x02;
constexpr DWORD kServiceNotifyStopPending = 0x04;
constexpr DWORD kServiceNotifyRunning = 0x08;
constexpr DWORD kServiceNotifyContinuePending = 0x10;
constexpr DWORD kServiceNotifyPausePending = 0x20;
constexpr DWORD kServiceNotifyPaused = 0x40;
constexpr DWORD kServiceNotifyDeleted = 0x100;
constexpr DWORD kServiceNotifyDeletePending = 0x200;

class IServiceControlManager {
public:
    virtual ~IServiceControlManager() = default;

    virtual SC_HANDLE OpenSCManager(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess) = 0;
    virtual SC_HANDLE OpenService(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess) = 0;
    virtual SC_HANDLE CreateService(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName,
                                    DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                                    DWORD dwErrorControl, LPCWSTR lpBinaryPathName,
                                    LPCWSTR lpLoadOrderGroup, LPDWORD lpdwTagId,
                                    LPCWSTR lpDependencies, LPCWSTR lpServiceStartName,
                                    LPCWSTR lpPassword) = 0;
    virtual BOOL DeleteService(SC_HANDLE hService) = 0;
    virtual BOOL ChangeServiceConfig(SC_HANDLE hService, DWORD dwServiceType, DWORD dwStartType,
                                     DWORD dwErrorControl, LPCWSTR lpBinaryPathName,
                                     LPCWSTR lpLoadOrderGroup, LPDWORD lpdwTagId,
                                     LPCWSTR lpDependencies, LPCWSTR lpServiceStartName,
                                     LPCWSTR lpPassword, LPCWSTR lpDisplayName) = 0;
    virtual BOOL ChangeServiceConfig2(SC_HANDLE hService, DWORD dwInfoLevel, LPVOID lpInfo) = 0;
    virtual BOOL StartService(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors) = 0;
    virtual BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) = 0;
    virtual BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) = 0;
    virtual BOOL QueryServiceConfig(SC_HANDLE hService, LPQUERY_SERVICE_CONFIGW lpServiceConfig,
                                    DWORD cbBufSize, LPDWORD pcbBytesNeeded) = 0;
    virtual BOOL CloseServiceHandle(SC_HANDLE hSCObject) = 0;
    // Vista and later; on older systems it returns ERROR_CALL_NOT_IMPLEMENTED.
    virtual DWORD NotifyServiceStatusChange(SC_HANDLE hService, DWORD dwNotifyMask,
                                            ServiceNotifyRecord* pNotifyBuffer) = 0;
};

// The manager in use: the real one unless a test installed another.
IServiceControlManager& ServiceControlManager();

// The real manager (advapi32), for stand-ins that pass calls through.
IServiceControlManager& RealServiceControlManager();

// Installs a replacement (null restores the real manager); for tests.
void SetServiceControlManager(IServiceControlManager* pManager);

// A service or manager handle closed through ServiceControlManager().
struct ServiceHandleTraits {
    using Type = SC_HANDLE;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { ServiceControlManager().CloseServiceHandle(h); }
};
typedef CUniqueHandle<ServiceHandleTraits> CServiceHandle;

// The service's name, display name and dependency list (double-NUL terminated).
extern const wchar_t kServiceName[];        // "svnserve"
extern const wchar_t kServiceDisplayName[]; // "Subversion serve"
extern const wchar_t kServiceDependencies[]; // "Tcpip\0\0"
