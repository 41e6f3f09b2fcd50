// The Windows Firewall profiles a rule applies to (the values of
// NET_FW_PROFILE2_DOMAIN, _PRIVATE and _PUBLIC), and their names as the
// elevated command line carries them: "domain", "private", "public", joined
// by commas.
#pragma once

#include <Afx.h>

constexpr LONG kFirewallDomain = 0x1;
constexpr LONG kFirewallPrivate = 0x2;
constexpr LONG kFirewallPublic = 0x4;
constexpr LONG kFirewallAllProfiles = kFirewallDomain | kFirewallPrivate | kFirewallPublic;
// A server at home or at work, not on a café's network.
constexpr LONG kDefaultFirewallProfiles = kFirewallDomain | kFirewallPrivate;

// "domain,private" for kDefaultFirewallProfiles; empty for no profile.
CString FirewallProfileNames(LONG lProfiles);
// The profiles of such a list; FALSE for an empty list, an unknown name or
// a name given twice.
BOOL ParseFirewallProfileNames(const CString& strNames, LONG& lProfiles);
