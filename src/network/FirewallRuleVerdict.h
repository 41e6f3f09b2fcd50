// What Windows Firewall does with clients that connect to the server's
// program: the facts read from its rules and profiles, and what they mean
// for the networks the computer is on now. Block rules win over allow rules,
// and only the profiles of the current networks count, so an allow rule for
// home and work networks does nothing on a public one.
#pragma once

#include <Afx.h>

#include <vector>

#include "network/FirewallProfiles.h"

// An enabled inbound rule that keeps the program's clients out. Windows
// makes one of these, for the program by name, when its alert is cancelled.
struct FirewallBlockRule {
    CString strName;             // as Windows Firewall shows it
    LONG lProfiles = 0;
    bool bNamesProgram = false;  // its application is the program itself, not every program
};

struct FirewallStanding {
    LONG lAllowing = 0;                      // profiles in which an enabled rule lets the program in
    std::vector<FirewallBlockRule> blockRules;  // one entry per name
    LONG lCurrent = 0;                       // profiles of the networks the computer is on; 0: unknown
    LONG lEnabled = kFirewallAllProfiles;    // profiles in which the firewall is on
};

enum FirewallReach {
    FirewallOpen,           // clients get through (or the firewall is off there)
    FirewallNoRule,         // no rule lets the program in, in any profile
    FirewallOtherProfiles,  // rules let it in, but not in the current network's profile
    FirewallBlockedByRule,  // a block rule keeps it out in the current network's profile
};

struct FirewallVerdict {
    FirewallReach reach = FirewallOpen;
    LONG lProfile = 0;  // the profile where it is blocked; for a block rule, each one it blocks of those looked at
    CString strRule;    // the block rule (FirewallBlockedByRule)
};

// Every current network's profile in which the firewall is on must let the
// program in. When the current profiles are unknown, one profile that does
// is enough, as before the firewall could tell. A block rule is reported
// ahead of a missing allow rule, since it wins whatever else is added.
FirewallVerdict JudgeFirewall(const FirewallStanding& standing);

// The block rules whose application is the program: those the tray may offer
// to remove.
std::vector<CString> RemovableBlockRules(const FirewallStanding& standing);
