// Quoting of one command-line argument: the exact texts, and each argument
// read back unchanged by the system's own parser.
#include <Afx.h>

#include <gtest/gtest.h>

#include "SplitCommandLine.h"

#include <shellapi.h>

#include <string>
#include <vector>

namespace {

using testsupport::SplitCommandLine;


struct QuoteCase {
    const wchar_t* argument;
    const wchar_t* quoted;  // the expected text, or null when only the round trip is checked
};

const QuoteCase kQuoteCases[] = {
    {L"C:\\repos", L"\"C:\\repos\""},
    {L"C:\\My Repositories", L"\"C:\\My Repositories\""},
    {L"C:\\repos\\", L"\"C:\\repos\\\\\""},
    {L"D:\\", L"\"D:\\\\\""},
    {L"\\\\server\\share\\", L"\"\\\\server\\share\\\\\""},
    {L"\\\\server\\share\\repos", L"\"\\\\server\\share\\repos\""},
    {L"a\\\"b", L"\"a\\\\\\\"b\""},              // one backslash before a quote
    {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},        // two backslashes before a quote
    {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
    {L"\"", L"\"\\\"\""},
    {L"ends in a quote\"", L"\"ends in a quote\\\"\""},
    {L"\\\"\\", L"\"\\\\\\\"\\\\\""},            // backslash, quote, backslash
    {L"\\\\", L"\"\\\\\\\\\""},
    {L"", L"\"\""},
    {L"a\\\\b\\c", L"\"a\\\\b\\c\""},            // backslashes not before a quote stay
    {L"tab\there", nullptr},
    {L"C:\\Users\\J\u00f6rg\\\u4ed3\u5e93\\", nullptr},
    {L"-d --listen-port 1", nullptr},
};

TEST(QuoteCommandLineArgument, GivesTheExpectedText)
{
    for (const QuoteCase& c : kQuoteCases) {
        if (!c.quoted) continue;
        SCOPED_TRACE(testing::Message() << "argument [" << c.argument << "]");
        EXPECT_EQ(std::wstring(c.quoted), QuoteCommandLineArgument(c.argument).Str());
    }
}

TEST(QuoteCommandLineArgument, ParserReadsBackEveryArgument)
{
    for (const QuoteCase& c : kQuoteCases) {
        SCOPED_TRACE(testing::Message() << "argument [" << c.argument << "]");
        // Alone, and between two others, so a quote that ends too early or
        // too late shows as a wrong neighbour.
        const std::vector<std::wstring> alone =
            SplitCommandLine(L"prog.exe " + QuoteCommandLineArgument(c.argument));
        ASSERT_EQ(2u, alone.size());
        EXPECT_EQ(std::wstring(c.argument), alone[1]);

        const std::vector<std::wstring> between = SplitCommandLine(
            L"prog.exe -r " + QuoteCommandLineArgument(c.argument) + L" --listen-port 3690");
        ASSERT_EQ(5u, between.size());
        EXPECT_EQ(L"-r", between[1]);
        EXPECT_EQ(std::wstring(c.argument), between[2]);
        EXPECT_EQ(L"--listen-port", between[3]);
        EXPECT_EQ(L"3690", between[4]);
    }
}

TEST(QuoteCommandLineArgument, ParserReadsBackTwoAdjacentTrickyArguments)
{
    const CString strFirst = L"D:\\";
    const CString strSecond = L"x\\\" y";
    const std::vector<std::wstring> args = SplitCommandLine(
        L"prog.exe " + QuoteCommandLineArgument(strFirst) + L" " + QuoteCommandLineArgument(strSecond));
    ASSERT_EQ(3u, args.size());
    EXPECT_EQ(strFirst.Str(), args[1]);
    EXPECT_EQ(strSecond.Str(), args[2]);
}

}  // namespace
