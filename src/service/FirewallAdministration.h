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

// The programs a firewall change may concern, as the firewall sees them,
// found here and never taken from a caller: the service's executable and the
// svnserve.exe beside this program.
std::vector<CString> ProgramsTheFirewallMayName();

// The one check of which program a firewall rule may name, made by the tray
// copy before it tries and by the elevated run before it acts: strProgram
// (as this program sees it) must be one of ProgramsTheFirewallMayName. Done,
// or ERROR_ACCESS_DENIED with a reason that names strProgram.
ElevatedResult CheckFirewallProgram(const CString& strProgram);

// Tests: the file that counts as the svnserve.exe beside this program
// (empty: the real one).
void SetServerBesideProgram(const CString& strServer);
