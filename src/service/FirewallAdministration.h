// The firewall changes that go with the service and with the tray's
// "Allow through the firewall", carried out with the rights of the process
// that calls them (the tray copy first, then an elevated run for it).
#pragma once

#include <vector>

#include "elevation/ElevatedOperations.h"

namespace administration {

// Removes the inbound block rules named strName whose application is a
// program this machine's Depotwarden runs (ProgramsTheFirewallMayName); a
// rule of the name for any other program stays, and so does an allow rule.
ElevatedResult RemoveFirewallBlockRule(const CString& strName);

// Before the service's executable changes to strNew (as the firewall sees
// it): the profiles of our rule when it names the executable the record
// names now and that is not strNew, else 0. The record is read only then.
LONG FirewallRuleToMove(const CString& strNew);
// After the change: our rule names strNew with those profiles, so that it
// never keeps pointing at the old file (nothing for 0).
void MoveFirewallRule(const CString& strNew, LONG lProfiles);

// The executable the service's record names, as the service manager sees
// it (no translation); empty when there is no service or it cannot be read.
CString RecordedServiceExecutable();

}  // namespace administration

// The programs a firewall change made by an elevated run may concern, found
// by the run itself and not taken from its caller: the service's executable
// and the svnserve.exe beside this program.
std::vector<CString> ProgramsTheFirewallMayName();
