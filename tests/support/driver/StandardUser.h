// What a user without administrative rights meets under UAC, which Wine
// (where everyone is an administrator) does not have: a service manager that
// grants such a user only what the service's security descriptor gives, and
// the mark of the calls that an elevated run makes, which get everything.
// The in-process elevation runner runs the program's elevated operations
// through ElevatedSide, so the same seams answer both sides.
//
//     testsupport::ServiceSecurityStore store;
//     testsupport::StandardUserServiceManager scm(store);
//     CAdministrativeOperations operations;
//     testsupport::ElevatedSide elevated(operations);
//     testsupport::InProcessElevationRunner runner(elevated);
#pragma once

#include <atomic>
#include <functional>

#include "FailingServiceManager.h"
#include "ServiceSecurityStore.h"
#include "elevation/ElevatedOperations.h"

namespace testsupport {

// Runs each operation on the calling thread marked as elevated; onElevated
// (when given) runs before each (true) and after it (false), for seams that
// answer an administrator differently (a read-only key made writable).
class ElevatedSide : public IElevatedOperations {
public:
    explicit ElevatedSide(IElevatedOperations& inner, std::function<void(bool)> onElevated = {});

    void SetHook(std::function<void(bool)> onElevated) { m_onElevated = std::move(onElevated); }

    // Whether the calling thread is inside an elevated operation.
    static bool OnElevatedThread();
    int Operations() const { return m_nOperations; }

    ElevatedResult CreateService(const ServiceSetup& setup, const CString& strUserSid) override;
    ElevatedResult DeleteService() override;
    ElevatedResult ReconfigureService(const ServiceSetup& setup) override;
    ElevatedResult SetServiceStartType(DWORD dwStartType) override;
    ElevatedResult GrantServiceRights(const CString& strUserSid) override;
    ElevatedResult DeleteMachineRunValue() override;
    ElevatedResult AddFirewallRule(const CString& strProgram, LONG lProfiles) override;
    ElevatedResult RemoveFirewallRule() override;
    ElevatedResult RemoveFirewallBlockRule(const CString& strName) override;
    ElevatedResult GrantAccessFiles(const CString& strRoot, const CString& strUserSid) override;
    ElevatedResult RegisterBackupTask(const BackupTaskSetup& setup) override;
    ElevatedResult RemoveBackupTask() override;

private:
    ElevatedResult Run(const std::function<ElevatedResult()>& operation);

    IElevatedOperations& m_inner;
    std::function<void(bool)> m_onElevated;
    int m_nOperations = 0;
};

// The service manager as a standard user meets it: outside an elevated
// operation the manager may only be connected to, and the service only
// opened with the rights everyone has (query) and those the service's
// descriptor in the store grants this user; more is refused with
// ERROR_ACCESS_DENIED, as Windows does.
class StandardUserServiceManager : public FailingServiceManager {
public:
    explicit StandardUserServiceManager(ServiceSecurityStore& store);

    // The openings refused so far.
    int Refusals() const { return m_nRefusals; }

    SC_HANDLE OpenSCManager(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess) override;
    SC_HANDLE OpenService(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess) override;

private:
    ServiceSecurityStore& m_store;
    std::wstring m_userSid;
    std::atomic<int> m_nRefusals{0};
};

}  // namespace testsupport
