/*
 * Turns a bit mask of firewall profiles into a comma-separated list of names and back, both ways
 * through one table, so that an entry added there is known to both directions.
 */
#include "network/FirewallProfiles.h"

namespace {

struct ProfileName {
    LONG lProfile;
    const wchar_t* pszName;
};

const ProfileName kProfileNames[] = {
    {kFirewallDomain, L"domain"},
    {kFirewallPrivate, L"private"},
    {kFirewallPublic, L"public"},
};

}  // namespace

CString FirewallProfileNames(LONG lProfiles)
{
    CString strNames;
    // The table's order sets the order of the names, and unknown bits are skipped: 0x6 gives
    // "private,public".
    for (const ProfileName& profile : kProfileNames) {
        if ((lProfiles & profile.lProfile) == 0) continue;
        if (!strNames.IsEmpty()) strNames += L',';
        strNames += profile.pszName;
    }
    return strNames;
}

BOOL ParseFirewallProfileNames(const CString& strNames, LONG& lProfiles)
{
    // Stays 0 on every FALSE return; "domain,domain" fails at the second name because its bit is
    // already in lFound.
    lProfiles = 0;
    LONG lFound = 0;
    int nStart = 0;
    for (;;) {
        int nComma = strNames.Find(L',', nStart);
        CString strName = nComma < 0 ? strNames.Mid(nStart) : strNames.Mid(nStart, nComma - nStart);
        LONG lProfile = 0;
        for (const ProfileName& profile : kProfileNames) {
            if (strName == profile.pszName) lProfile = profile.lProfile;
        }
        if (lProfile == 0 || (lFound & lProfile) != 0) return FALSE;
        lFound |= lProfile;
        if (nComma < 0) break;
        nStart = nComma + 1;
    }
    lProfiles = lFound;
    return TRUE;
}
