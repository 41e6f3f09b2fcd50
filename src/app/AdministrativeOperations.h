// What an elevated run of the program carries out for the tray copy: the
// service's and the firewall's changes (service/ServiceAdministration.h) and
// the removal of the machine-wide Run value, each with the rights of the
// elevated run and from its arguments alone (they may come from another
// user's copy, or from a program that is not Depotwarden at all).
#pragma once

#include "elevation/ElevatedOperations.h"

class CAdministrativeOperations : public IElevatedOperations {
public:
    ElevatedResult CreateService(const ServiceSetup& setup, const CString& strUserSid) override;
    ElevatedResult DeleteService() override;
    ElevatedResult ReconfigureService(const ServiceSetup& setup) override;
    ElevatedResult SetServiceStartType(DWORD dwStartType) override;
    ElevatedResult GrantServiceRights(const CString& strUserSid) override;
    ElevatedResult DeleteMachineRunValue() override;
    // Refused unless CheckFirewallProgram lets strProgram in.
    ElevatedResult AddFirewallRule(const CString& strProgram, LONG lProfiles) override;
    ElevatedResult RemoveFirewallRule() override;
    ElevatedResult RemoveFirewallBlockRule(const CString& strName) override;
};
