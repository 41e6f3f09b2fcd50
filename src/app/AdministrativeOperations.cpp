#include "app/AdministrativeOperations.h"

#include "common/ServerMessages.h"
#include "service/ServiceAdministration.h"
#include "settings/RunKey.h"

namespace {

ElevatedResult SystemFailed(const wchar_t* pszReason, LONG lError)
{
    const DWORD dwError = static_cast<DWORD>(lError);
    return ElevatedResult::Failed(dwError, CString(pszReason) + L"\r\n\r\n" + AfxFormatSystemError(dwError));
}

}  // namespace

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

ElevatedResult CAdministrativeOperations::WriteMachineRunValue(const CString& strExecutable)
{
    const LONG lError = ::WriteMachineRunValue(QuoteCommandLineArgument(strExecutable));
    if (lError != ERROR_SUCCESS) return SystemFailed(msg::kRunValueNotWritten, lError);
    return ElevatedResult::Done();
}

ElevatedResult CAdministrativeOperations::DeleteMachineRunValue()
{
    const LONG lError = ::DeleteMachineRunValue();
    if (lError != ERROR_SUCCESS) return SystemFailed(msg::kRunValueNotRemoved, lError);
    return ElevatedResult::Done();
}

ElevatedResult CAdministrativeOperations::AddFirewallRule(const CString& strProgram, LONG lProfiles)
{
    return administration::AddFirewallRule(strProgram, lProfiles);
}

ElevatedResult CAdministrativeOperations::RemoveFirewallRule()
{
    return administration::RemoveFirewallRule();
}
