#include <gtest/gtest.h>

#include <ostream>

#include "settings/AutostartCommandLine.h"

namespace {

struct AutostartCase {
    const char* name;
    const wchar_t* commandLine;
    const wchar_t* expected;
};

// Names the case in test listings.
void PrintTo(const AutostartCase& c, std::ostream* os) { *os << c.name; }

class AutostartCommandLineTest : public testing::TestWithParam<AutostartCase> {};

TEST_P(AutostartCommandLineTest, DropsOneBlankAfterEachQuote)
{
    const AutostartCase& c = GetParam();
    EXPECT_EQ(std::wstring(MakeAutostartCommandLine(c.commandLine)), std::wstring(c.expected));
}

const AutostartCase kAutostartCases[] = {
    {"QuotedPathAndBlank", L"\"C:\\Program Files\\Depotwarden\\depotwarden.exe\" ",
     L"\"C:\\Program Files\\Depotwarden\\depotwarden.exe\""},
    {"QuotedPathAlone", L"\"C:\\Tools\\depotwarden.exe\"", L"\"C:\\Tools\\depotwarden.exe\""},
    {"QuotedPathBlankArgument", L"\"C:\\Tools\\depotwarden.exe\" /x", L"\"C:\\Tools\\depotwarden.exe\"/x"},
    {"TwoBlanksKeepOne", L"\"C:\\Tools\\depotwarden.exe\"  /x", L"\"C:\\Tools\\depotwarden.exe\" /x"},
    {"ThreeBlanksKeepTwo", L"\"a\"   b", L"\"a\"  b"},
    {"NoQuotes", L"C:\\Tools\\depotwarden.exe /x  y", L"C:\\Tools\\depotwarden.exe /x  y"},
    {"QuoteAtEnd", L"C:\\Tools\\depotwarden.exe \"", L"C:\\Tools\\depotwarden.exe \""},
    {"SeveralQuotes", L"\"C:\\a b\\depotwarden.exe\" \"x y\" z", L"\"C:\\a b\\depotwarden.exe\"\"x y\"z"},
    // The scan goes on right after a kept quote, so that quote's neighbour is
    // looked at next: each of two quote-blank pairs loses its blank.
    {"QuoteBlankQuoteBlank", L"\" \" x", L"\"\"x"},
    {"TabIsNoBlank", L"\"a\"\tb", L"\"a\"\tb"},
    {"Empty", L"", L""},
};

INSTANTIATE_TEST_SUITE_P(Cases, AutostartCommandLineTest, testing::ValuesIn(kAutostartCases),
                         [](const testing::TestParamInfo<AutostartCase>& info) { return std::string(info.param.name); });

}  // namespace
