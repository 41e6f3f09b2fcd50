/*
 * Reduces the facts about the firewall to the single worst verdict among the profiles that count.
 * JudgeFirewall chooses those profiles, asks VerdictIn about each one where the firewall is on,
 * and ranks the answers with Weight. RemovableBlockRules stands apart and goes through the block
 * rules whatever their profiles. Nothing here calls the system or keeps state between calls.
 */
#include "network/FirewallRuleVerdict.h"

namespace {

// The order settles ties: a later profile replaces the worst one only when it weighs more, so of
// two equal failures the public one is reported.
const LONG kProfilesInOrder[] = {kFirewallPublic, kFirewallPrivate, kFirewallDomain};

int Weight(FirewallReach reach)
{
    return reach == FirewallBlockedByRule ? 2 : reach == FirewallOpen ? 0 : 1;
}

FirewallVerdict VerdictIn(const FirewallStanding& standing, LONG lProfile)
{
    FirewallVerdict verdict;
    verdict.lProfile = lProfile;
    for (const FirewallBlockRule& rule : standing.blockRules) {
        if ((rule.lProfiles & lProfile) != 0) {
            verdict.reach = FirewallBlockedByRule;
            verdict.strRule = rule.strName;
            return verdict;
        }
    }
    if ((standing.lAllowing & lProfile) != 0) {
        verdict.reach = FirewallOpen;
    } else {
        verdict.reach = (standing.lAllowing & kFirewallAllProfiles) == 0 ? FirewallNoRule : FirewallOtherProfiles;
    }
    return verdict;
}

}  // namespace

FirewallVerdict JudgeFirewall(const FirewallStanding& standing)
{
    const bool bKnown = (standing.lCurrent & kFirewallAllProfiles) != 0;
    const LONG lLooked = bKnown ? standing.lCurrent & kFirewallAllProfiles : kFirewallAllProfiles;
    FirewallVerdict worst;
    bool bSomeOpen = false;
    for (LONG lProfile : kProfilesInOrder) {
        if ((lLooked & lProfile) == 0) continue;
        if ((standing.lEnabled & lProfile) == 0) {
            bSomeOpen = true;
            continue;
        }
        const FirewallVerdict verdict = VerdictIn(standing, lProfile);
        if (verdict.reach == FirewallOpen) {
            bSomeOpen = true;
        } else if (Weight(verdict.reach) > Weight(worst.reach)) {
            worst = verdict;
        }
    }
    // With the networks unknown, one open profile outweighs even a block found in another; the
    // default verdict means open, with no profile or rule.
    if (!bKnown && bSomeOpen) return FirewallVerdict();
    // A block rule is named with every profile in which it keeps clients out.
    for (const FirewallBlockRule& rule : standing.blockRules) {
        if (worst.reach == FirewallBlockedByRule && rule.strName == worst.strRule) {
            // Replaces the one profile VerdictIn gave: a rule for public and private shows both
            // only if both were looked at and have the firewall on.
            worst.lProfile = rule.lProfiles & lLooked & standing.lEnabled;
        }
    }
    return worst;
}

std::vector<CString> RemovableBlockRules(const FirewallStanding& standing)
{
    std::vector<CString> names;
    for (const FirewallBlockRule& rule : standing.blockRules) {
        if (rule.bNamesProgram) names.push_back(rule.strName);
    }
    return names;
}
