// The changes to the "svnserve" service and to the firewall rule that need
// administrative rights, carried out with the rights of the process that
// calls them. The tray copy calls them first with the user's own rights;
// when those do not suffice, an elevated run of the program calls the same
// code for it (see Elevation.h), so both take the same path.
#pragma once

#include "common/ServerResult.h"
#include "elevation/ElevatedOperations.h"
#include "service/ServiceSafety.h"

namespace administration {

// Creates the service to run as its own account (ServiceAccount.h) and gives
// that account its rights (ServiceAccountAccess.h). Once the service manager
// has let the caller create services, the setup's safety is checked
// (ServiceSafety.h) and prompt asked; only then is anything made, the log
// folder included. The form without a prompt asks with a message box of its
// own (the elevated run's).
ElevatedResult CreateService(const ServiceSetup& setup, const CString& strUserSid, IServiceSafetyPrompt& prompt);
ElevatedResult CreateService(const ServiceSetup& setup, const CString& strUserSid);
// ERROR_SERVICE_DOES_NOT_EXIST (and no reason) when there is none.
ElevatedResult DeleteService();
// Brings the record in line with the setup, the account included (a service
// that ran as LocalSystem moves to its own), after the same check as a
// creation, and prepares the service's log, keeping the previous one.
ElevatedResult ReconfigureService(const ServiceSetup& setup, IServiceSafetyPrompt& prompt);
ElevatedResult ReconfigureService(const ServiceSetup& setup);
ElevatedResult SetServiceStartType(DWORD dwStartType);
// Gives the user (SID as text) the rights for daily use of the service.
ElevatedResult GrantServiceRights(const CString& strUserSid);
ElevatedResult AddFirewallRule(const CString& strProgram, LONG lProfiles);
ElevatedResult RemoveFirewallRule();

}  // namespace administration

// The service's binary path for a setup: the executable as the 64-bit
// service manager sees it, the root and port, and the log when bWithLog.
CString ServiceBinaryPathFor(const ServiceSetup& setup, bool bWithLog);

// Refuses an executable or root outside the ANSI code page that has no short
// form to give svnserve instead.
CServerResult CheckServiceArgumentPaths(const ServiceSetup& setup);

// Whether the record's account (lpServiceStartName as the manager gives it
// back) is the one the service must run as.
bool IsServiceAccount(const CString& strRecordedAccount);

// Whether a result means that the user's own rights did not suffice.
bool NeedsElevation(const ElevatedResult& result);
