// Stand-in for the operations of an elevated run until the service
// controller carries them out: every operation is refused as not yet
// available, so an elevated run ends at once with that reason.
#pragma once

#include "server/ElevatedOperations.h"

class CUnwiredElevatedOperations : public IElevatedOperations {
public:
    ElevatedResult CreateService(const ServiceSetup& setup, const CString& strUserSid) override;
    ElevatedResult DeleteService() override;
    ElevatedResult ReconfigureService(const ServiceSetup& setup) override;
    ElevatedResult SetServiceStartType(DWORD dwStartType) override;
    ElevatedResult WriteMachineRunValue(const CString& strExecutable) override;
    ElevatedResult DeleteMachineRunValue() override;
    ElevatedResult AddFirewallRule(const CString& strProgram, LONG lProfiles) override;
    ElevatedResult RemoveFirewallRule() override;
};
