// What an elevated run of the program carries out for the tray copy: the
// service's and the firewall's changes (server/ServiceAdministration.h) and
// the machine-wide Run value, each with the rights of the elevated run and
// from its arguments alone (they may come from another user's copy).
#pragma once

#include "elevation/ElevatedOperations.h"

class CAdministrativeOperations : public IElevatedOperations {
public:
    ElevatedResult CreateService(const ServiceSetup& setup, const CString& strUserSid) override;
    ElevatedResult DeleteService() override;
    ElevatedResult ReconfigureService(const ServiceSetup& setup) override;
    ElevatedResult SetServiceStartType(DWORD dwStartType) override;
    ElevatedResult GrantServiceRights(const CString& strUserSid) override;
    ElevatedResult WriteMachineRunValue(const CString& strExecutable) override;
    ElevatedResult DeleteMachineRunValue() override;
    ElevatedResult AddFirewallRule(const CString& strProgram, LONG lProfiles) override;
    ElevatedResult RemoveFirewallRule() override;
};
