// The changes to the "svnserve" service and to the firewall rule that need
// administrative rights, carried out with the rights of the process that
// calls them. The tray copy calls them first with the user's own rights;
// when those do not suffice, an elevated run of the program calls the same
// code for it (see Elevation.h), so both take the same path.
#pragma once

#include "elevation/ElevatedOperations.h"

namespace administration {

ElevatedResult CreateService(const ServiceSetup& setup, const CString& strUserSid);
// ERROR_SERVICE_DOES_NOT_EXIST (and no reason) when there is none.
ElevatedResult DeleteService();
// Brings the record in line with the setup (and prepares the service's log,
// keeping the previous one).
ElevatedResult ReconfigureService(const ServiceSetup& setup);
ElevatedResult SetServiceStartType(DWORD dwStartType);
ElevatedResult AddFirewallRule(const CString& strProgram, LONG lProfiles);
ElevatedResult RemoveFirewallRule();

}  // namespace administration

// The service's binary path for a setup: the executable as the 64-bit
// service manager sees it, the root and port, and the log when bWithLog.
CString ServiceBinaryPathFor(const ServiceSetup& setup, bool bWithLog);

// Whether a result means that the user's own rights did not suffice.
bool NeedsElevation(const ElevatedResult& result);
