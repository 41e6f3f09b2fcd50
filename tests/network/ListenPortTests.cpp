// The listen-port text: digits only, a value of at most 65535.
#include "network/ListenPort.h"

#include <gtest/gtest.h>

namespace {

struct PortCase {
    const wchar_t* text;
    bool valid;
};

const PortCase kPortCases[] = {
    {L"", true},  // the server's default port
    {L"0", true},
    {L"80", true},
    {L"3690", true},
    {L"65535", true},
    {L"00080", true},
    {L"0000000000000065535", true},  // leading zeros do not count
    {L"65536", false},
    {L"99999", false},
    {L"4294967376", false},          // 2^32 + 80: would wrap to 80 in 32 bits
    {L"123456789012345678901234", false},
    {L"3690x", false},
    {L"0x50", false},
    {L"-1", false},
    {L"+80", false},
    {L" 80", false},
    {L"80 ", false},
    {L"8 0", false},
    {L"80 --listen-host 1.2.3.4", false},
    {L"\uff18\uff10", false},        // full-width digits
    {L"\u0668\u0660", false},        // Arabic-Indic digits
};

TEST(ListenPort, AcceptsOnlyDigitsUpTo65535)
{
    for (const PortCase& c : kPortCases) {
        SCOPED_TRACE(testing::Message() << "port text [" << c.text << "]");
        EXPECT_EQ(c.valid, IsValidListenPort(c.text) != FALSE);
    }
}

TEST(ListenPort, EffectivePortIsTheValueOr3690)
{
    EXPECT_EQ(3690u, EffectiveListenPort(L""));
    EXPECT_EQ(0u, EffectiveListenPort(L"0"));
    EXPECT_EQ(80u, EffectiveListenPort(L"00080"));
    EXPECT_EQ(3691u, EffectiveListenPort(L"3691"));
    EXPECT_EQ(65535u, EffectiveListenPort(L"65535"));
}

}  // namespace
