#include "StandardUser.h"

#include "service/ServiceSecurity.h"

namespace testsupport {

namespace {

thread_local bool t_bElevated = false;

// What every user may ask of the manager and of a service.
constexpr DWORD kAnyonesManagerRights =
    SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS | STANDARD_RIGHTS_READ;
constexpr DWORD kAnyonesServiceRights = SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG | SERVICE_INTERROGATE |
                                        SERVICE_ENUMERATE_DEPENDENTS | READ_CONTROL;

}  // namespace

ElevatedSide::ElevatedSide(IElevatedOperations& inner, std::function<void(bool)> onElevated)
    : m_inner(inner), m_onElevated(std::move(onElevated))
{
}

bool ElevatedSide::OnElevatedThread()
{
    return t_bElevated;
}

ElevatedResult ElevatedSide::Run(const std::function<ElevatedResult()>& operation)
{
    ++m_nOperations;
    t_bElevated = true;
    if (m_onElevated) m_onElevated(true);
    ElevatedResult result = operation();
    if (m_onElevated) m_onElevated(false);
    t_bElevated = false;
    return result;
}

ElevatedResult ElevatedSide::CreateService(const ServiceSetup& setup, const CString& strUserSid)
{
    return Run([&] { return m_inner.CreateService(setup, strUserSid); });
}

ElevatedResult ElevatedSide::GrantServiceRights(const CString& strUserSid)
{
    return Run([&] { return m_inner.GrantServiceRights(strUserSid); });
}

ElevatedResult ElevatedSide::DeleteService()
{
    return Run([&] { return m_inner.DeleteService(); });
}

ElevatedResult ElevatedSide::ReconfigureService(const ServiceSetup& setup)
{
    return Run([&] { return m_inner.ReconfigureService(setup); });
}

ElevatedResult ElevatedSide::SetServiceStartType(DWORD dwStartType)
{
    return Run([&] { return m_inner.SetServiceStartType(dwStartType); });
}

ElevatedResult ElevatedSide::DeleteMachineRunValue()
{
    return Run([&] { return m_inner.DeleteMachineRunValue(); });
}

ElevatedResult ElevatedSide::AddFirewallRule(const CString& strProgram, LONG lProfiles)
{
    return Run([&] { return m_inner.AddFirewallRule(strProgram, lProfiles); });
}

ElevatedResult ElevatedSide::RemoveFirewallRule()
{
    return Run([&] { return m_inner.RemoveFirewallRule(); });
}

ElevatedResult ElevatedSide::RemoveFirewallBlockRule(const CString& strName)
{
    return Run([&] { return m_inner.RemoveFirewallBlockRule(strName); });
}

ElevatedResult ElevatedSide::GrantAccessFiles(const CString& strRoot, const CString& strUserSid)
{
    return Run([&] { return m_inner.GrantAccessFiles(strRoot, strUserSid); });
}

ElevatedResult ElevatedSide::RegisterBackupTask(const BackupTaskSetup& setup)
{
    return Run([&] { return m_inner.RegisterBackupTask(setup); });
}

ElevatedResult ElevatedSide::RemoveBackupTask()
{
    return Run([&] { return m_inner.RemoveBackupTask(); });
}

StandardUserServiceManager::StandardUserServiceManager(ServiceSecurityStore& store) : m_store(store)
{
    CString strSid;
    CurrentUserSid(strSid);
    m_userSid = strSid.GetString();
}

SC_HANDLE StandardUserServiceManager::OpenSCManager(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName,
                                                    DWORD dwDesiredAccess)
{
    if (!ElevatedSide::OnElevatedThread() && (dwDesiredAccess & ~kAnyonesManagerRights) != 0) {
        ++m_nRefusals;
        ::SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return FailingServiceManager::OpenSCManager(lpMachineName, lpDatabaseName, dwDesiredAccess);
}

SC_HANDLE StandardUserServiceManager::OpenService(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess)
{
    if (!ElevatedSide::OnElevatedThread()) {
        DWORD dwGranted = kAnyonesServiceRights;
        if (m_store.Grants(m_userSid, kServiceUserRights)) dwGranted |= kServiceUserRights;
        if ((dwDesiredAccess & ~dwGranted) != 0) {
            ++m_nRefusals;
            ::SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
    }
    return FailingServiceManager::OpenService(hSCManager, lpServiceName, dwDesiredAccess);
}

}  // namespace testsupport
