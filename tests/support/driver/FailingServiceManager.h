// A service control manager for tests that stands in front of the real one:
// every call goes through to RealServiceControlManager() (or another manager
// given to the constructor), except the calls a test has marked to fail. A
// failing call returns failure with the chosen error as the last error and
// does not reach the manager behind. Every call is counted, and the arguments
// of the last call of each kind are kept, so a test can check what the code
// under test asked for.
//
//     testsupport::FailingServiceManager scm;
//     scm.Fail(testsupport::ScmCall::OpenSCManager, ERROR_ACCESS_DENIED);
//     testsupport::ScopedServiceManager installed(scm);
//     ... code under test ...
//     EXPECT_EQ(1, scm.Calls(testsupport::ScmCall::OpenSCManager));
//     EXPECT_EQ(SC_MANAGER_ALL_ACCESS, scm.LastCall(testsupport::ScmCall::OpenSCManager).dwDesiredAccess);
//
// The manager may be used from several threads; each member locks.
#pragma once

#include "service/ServiceControlManager.h"

#include <windows.h>

#include <functional>
#include <winsvc.h>

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// The kinds of calls. CloseServiceHandle is always passed through (a failed
// close would only leak a real handle); it is counted like the others.
enum class ScmCall {
    OpenSCManager,
    OpenService,
    CreateService,
    DeleteService,
    ChangeServiceConfig,
    ChangeServiceConfig2,
    StartService,
    QueryServiceStatus,
    ControlService,
    QueryServiceConfig,
    NotifyServiceStatusChange,
    CloseServiceHandle,
};
constexpr int kScmCallKinds = static_cast<int>(ScmCall::CloseServiceHandle) + 1;

// The name of a kind, for test messages ("OpenSCManager").
const wchar_t* ScmCallName(ScmCall call);

// Matches any argument value in a FailRule.
constexpr DWORD kAnyArgument = 0xFFFFFFFF;

// When a call fails and how. A call fails when the first rule of its kind
// that matches it says so; calls that no rule matches pass through.
struct FailRule {
    // The last error of the failed call (the result, for
    // NotifyServiceStatusChange, which returns its error).
    DWORD dwError = ERROR_ACCESS_DENIED;
    // Only calls whose desired access (OpenSCManager, OpenService,
    // CreateService), control code (ControlService) or information level
    // (ChangeServiceConfig2) is exactly this value; kAnyArgument: any.
    // Other kinds have no such argument and match only kAnyArgument.
    DWORD dwArgument = kAnyArgument;
    // Only the nth call of the kind, counting every call of it since the
    // manager was made or Reset (1 = the first); 0: every call.
    int nCall = 0;
};

// The arguments of one call. Only the fields of the call's kind are set; the
// others keep their defaults.
struct ScmCallRecord {
    bool bFailed = false;            // failed by a rule
    DWORD dwError = ERROR_SUCCESS;   // the last error after the call (its result for NotifyServiceStatusChange)
    SC_HANDLE hObject = nullptr;     // the manager handle (OpenService, CreateService) or service handle
    SC_HANDLE hResult = nullptr;     // the handle returned by OpenSCManager, OpenService, CreateService

    DWORD dwDesiredAccess = 0;       // OpenSCManager, OpenService, CreateService
    std::wstring strServiceName;     // OpenService, CreateService
    bool bDisplayName = false;       // CreateService, ChangeServiceConfig: a display name was given
    std::wstring strDisplayName;
    DWORD dwServiceType = 0;         // CreateService, ChangeServiceConfig
    DWORD dwStartType = 0;
    DWORD dwErrorControl = 0;
    bool bBinaryPath = false;        // a binary path was given (not null)
    std::wstring strBinaryPath;
    bool bDependencies = false;      // a dependency list was given (not null)
    std::vector<std::wstring> dependencies;
    bool bStartName = false;         // CreateService, ChangeServiceConfig: an account was given
    std::wstring strStartName;
    bool bPassword = false;          // a password was given (its text is not kept)
    bool bEmptyPassword = false;     // ... and it was empty

    DWORD dwInfoLevel = 0;           // ChangeServiceConfig2
    // ChangeServiceConfig2 with SERVICE_CONFIG_FAILURE_ACTIONS:
    DWORD dwResetPeriod = 0;
    bool bRebootMsg = false;         // lpRebootMsg not null
    std::wstring strRebootMsg;
    bool bCommand = false;           // lpCommand not null
    std::wstring strCommand;
    std::vector<SC_ACTION> actions;

    DWORD dwControl = 0;             // ControlService
    DWORD dwNumServiceArgs = 0;      // StartService
    DWORD dwBufSize = 0;             // QueryServiceConfig
    DWORD dwNotifyMask = 0;          // NotifyServiceStatusChange
};

class FailingServiceManager : public IServiceControlManager {
public:
    // Passes calls to the real manager, or to pInner when given.
    explicit FailingServiceManager(IServiceControlManager* pInner = nullptr);
    FailingServiceManager(const FailingServiceManager&) = delete;
    FailingServiceManager& operator=(const FailingServiceManager&) = delete;

    // Every call of the kind fails with dwError.
    void Fail(ScmCall call, DWORD dwError = ERROR_ACCESS_DENIED);
    // Calls of the kind with exactly this desired access (or control code,
    // or information level; see FailRule) fail with dwError.
    void FailForArgument(ScmCall call, DWORD dwArgument, DWORD dwError = ERROR_ACCESS_DENIED);
    // The nth call of the kind (1 = the first since construction or Reset) fails.
    void FailNthCall(ScmCall call, int nCall, DWORD dwError = ERROR_ACCESS_DENIED);
    // Adds a rule after those of the kind already set.
    void AddRule(ScmCall call, const FailRule& rule);
    // Removes the rules of the kind: its calls pass through again.
    void PassThrough(ScmCall call);
    // Removes every rule and forgets every count and record.
    void Reset();

    // How many calls of the kind were made (failed ones included).
    int Calls(ScmCall call) const;
    // How many of them a rule failed.
    int FailedCalls(ScmCall call) const;
    // The last call of the kind; a default record when there was none.
    ScmCallRecord LastCall(ScmCall call) const;
    // Handles returned by OpenSCManager, OpenService and CreateService that
    // have not been closed through this manager yet.
    int OpenHandles() const;

    // IServiceControlManager
    SC_HANDLE OpenSCManager(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess) override;
    SC_HANDLE OpenService(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess) override;
    SC_HANDLE CreateService(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName,
                            DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                            DWORD dwErrorControl, LPCWSTR lpBinaryPathName, LPCWSTR lpLoadOrderGroup,
                            LPDWORD lpdwTagId, LPCWSTR lpDependencies, LPCWSTR lpServiceStartName,
                            LPCWSTR lpPassword) override;
    BOOL DeleteService(SC_HANDLE hService) override;
    BOOL ChangeServiceConfig(SC_HANDLE hService, DWORD dwServiceType, DWORD dwStartType,
                             DWORD dwErrorControl, LPCWSTR lpBinaryPathName, LPCWSTR lpLoadOrderGroup,
                             LPDWORD lpdwTagId, LPCWSTR lpDependencies, LPCWSTR lpServiceStartName,
                             LPCWSTR lpPassword, LPCWSTR lpDisplayName) override;
    BOOL ChangeServiceConfig2(SC_HANDLE hService, DWORD dwInfoLevel, LPVOID lpInfo) override;
    BOOL StartService(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors) override;
    BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) override;
    BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) override;
    BOOL QueryServiceConfig(SC_HANDLE hService, LPQUERY_SERVICE_CONFIGW lpServiceConfig, DWORD cbBufSize,
                            LPDWORD pcbBytesNeeded) override;
    BOOL CloseServiceHandle(SC_HANDLE hSCObject) override;
    DWORD NotifyServiceStatusChange(SC_HANDLE hService, DWORD dwNotifyMask,
                                    ServiceNotifyRecord* pNotifyBuffer) override;

private:
    struct Kind {
        std::vector<FailRule> rules;
        int nCalls = 0;
        int nFailed = 0;
        ScmCallRecord last;
    };

    // Counts the call, stores its record and tells whether a rule fails it
    // (then *pdwError holds the error to report).
    bool Begin(ScmCall call, DWORD dwArgument, const ScmCallRecord& record, DWORD* pdwError);
    // Notes the outcome of a call that was passed through.
    void Finish(ScmCall call, DWORD dwError, SC_HANDLE hResult = nullptr);
    // A call that returns a handle or a BOOL: failed when a rule says so,
    // else passed on, with the outcome noted; its error is left as the last
    // error either way.
    template <typename Call>
    auto Intercept(ScmCall call, DWORD dwArgument, const ScmCallRecord& record, Call passOn) -> decltype(passOn());
    IServiceControlManager& Inner() const;

    IServiceControlManager* m_pInner;
    mutable std::mutex m_mutex;
    Kind m_kinds[kScmCallKinds];
    std::vector<SC_HANDLE> m_openHandles;
};

// Installs a manager for the lifetime of the object; the destructor puts back
// the manager that was in use before (normally the real one).
// Runs a switch of the manager in use. A dialog under test calls the manager
// from its own thread; a fixture that runs one installs a switcher that makes
// the switch on that thread, between two of its calls, so that no call is
// ever made through a manager that is about to be destroyed.
using ServiceManagerSwitcher = std::function<void(const std::function<void()>&)>;
void SetServiceManagerSwitcher(ServiceManagerSwitcher switcher);

class ScopedServiceManager {
public:
    explicit ScopedServiceManager(IServiceControlManager& manager);
    ~ScopedServiceManager();
    ScopedServiceManager(const ScopedServiceManager&) = delete;
    ScopedServiceManager& operator=(const ScopedServiceManager&) = delete;

private:
    IServiceControlManager* m_pPrevious;
};

// The entries of a double-NUL-terminated list; an empty vector for null.
std::vector<std::wstring> SplitMultiString(LPCWSTR pszList);

}  // namespace testsupport
