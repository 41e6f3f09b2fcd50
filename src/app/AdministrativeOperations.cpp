#include "app/AdministrativeOperations.h"

#include <sddl.h>

#include "app/ServiceBackupTask.h"
#include "common/NoCase.h"
#include "common/ServerMessages.h"
#include "elevation/ElevatedRun.h"
#include "access/AccessFilesGrant.h"
#include "service/FirewallAdministration.h"
#include "service/ServiceAdministration.h"
#include "settings/RunKey.h"

namespace {

ElevatedResult SystemFailed(const wchar_t* pszReason, LONG lError)
{
    const DWORD dwError = static_cast<DWORD>(lError);
    return ElevatedResult::Failed(dwError, CString(pszReason) + L"\r\n\r\n" + AfxFormatSystemError(dwError));
}

}  // namespace

CAdministrativeOperations::CAdministrativeOperations()
    : m_strProgramForTask(OwnExecutablePath())
{
}

ElevatedResult CAdministrativeOperations::CreateService(const ServiceSetup& setup, const CString& strUserSid)
{
    return administration::CreateService(setup, strUserSid);
}

ElevatedResult CAdministrativeOperations::DeleteService()
{
    return administration::DeleteService();
}

ElevatedResult CAdministrativeOperations::ReconfigureService(const ServiceSetup& setup)
{
    return administration::ReconfigureService(setup);
}

ElevatedResult CAdministrativeOperations::SetServiceStartType(DWORD dwStartType)
{
    return administration::SetServiceStartType(dwStartType);
}

ElevatedResult CAdministrativeOperations::GrantServiceRights(const CString& strUserSid)
{
    return administration::GrantServiceRights(strUserSid);
}

ElevatedResult CAdministrativeOperations::DeleteMachineRunValue()
{
    const LONG lError = ::DeleteMachineRunValue();
    if (lError != ERROR_SUCCESS) return SystemFailed(msg::kRunValueNotRemoved, lError);
    return ElevatedResult::Done();
}

ElevatedResult CAdministrativeOperations::AddFirewallRule(const CString& strProgram, LONG lProfiles)
{
    const ElevatedResult allowed = CheckFirewallProgram(strProgram);
    if (!allowed.Succeeded()) return allowed;
    return administration::AddFirewallRule(strProgram, lProfiles);
}

ElevatedResult CAdministrativeOperations::RemoveFirewallRule()
{
    return administration::RemoveFirewallRule();
}

ElevatedResult CAdministrativeOperations::RemoveFirewallBlockRule(const CString& strName)
{
    return administration::RemoveFirewallBlockRule(strName);
}

ElevatedResult CAdministrativeOperations::GrantAccessFiles(const CString& strRoot, const CString& strUserSid)
{
    PSID pUser = nullptr;
    if (!::ConvertStringSidToSidW(strUserSid, &pUser)) {
        const DWORD dwError = ::GetLastError();
        return ElevatedResult::Failed(dwError, AfxFormatSystemError(dwError));
    }
    CString strProblem;
    const DWORD dwError = ::GrantAccessFiles(strRoot, pUser, strProblem);
    ::LocalFree(pUser);
    if (dwError != ERROR_SUCCESS) return ElevatedResult::Failed(dwError, strProblem);
    return ElevatedResult::Done();
}

ElevatedResult CAdministrativeOperations::RegisterBackupTask(const BackupTaskSetup& setup)
{
    return RegisterServiceBackupTask(setup, m_strProgramForTask);
}

ElevatedResult CAdministrativeOperations::RemoveBackupTask()
{
    return RemoveServiceBackupTask();
}
