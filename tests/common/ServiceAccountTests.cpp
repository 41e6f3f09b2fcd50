#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "common/ServiceAccount.h"

namespace {

std::wstring SidText(std::vector<BYTE>& sid)
{
    LPWSTR psz = nullptr;
    if (!::ConvertSidToStringSidW(sid.data(), &psz)) return L"";
    std::wstring text(psz);
    ::LocalFree(psz);
    return text;
}

// Windows' own virtual accounts have SIDs that anyone can read off a
// system; the computation must give the same.
TEST(ServiceAccountTest, VirtualAccountSidsAreThoseWindowsGives)
{
    const struct {
        const wchar_t* service;
        const wchar_t* sid;
    } cases[] = {
        {L"TrustedInstaller", L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"},
        {L"trustedinstaller", L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> sid;
        ASSERT_TRUE(VirtualServiceAccountSid(c.service, sid)) << c.service;
        EXPECT_EQ(SidText(sid), c.sid) << c.service;
    }
}

TEST(ServiceAccountTest, TheServiceAccountFollowsTheSystem)
{
    std::vector<BYTE> sid;
    ASSERT_TRUE(ServiceAccountSid(sid));
    if (HasVirtualServiceAccounts()) {
        EXPECT_EQ(std::wstring(ServiceAccountName().GetString()), L"NT SERVICE\\svnserve");
        EXPECT_EQ(SidText(sid).rfind(L"S-1-5-80-", 0), 0u);
    } else {
        EXPECT_EQ(std::wstring(ServiceAccountName().GetString()), L"NT AUTHORITY\\LocalService");
        EXPECT_EQ(SidText(sid), L"S-1-5-19");
    }
}

}  // namespace
