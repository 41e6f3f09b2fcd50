// The elevated run's command line: every argument comes back through
// CommandLineToArgvW exactly as given, double quotes are refused, and only a
// command line that begins with --elevated is taken for an elevated run.
#include "elevation/ElevatedCommandLine.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const wchar_t kExe[] = L"C:\\Program Files\\Depotwarden\\depotwarden.exe";

ElevatedRequest Request(const wchar_t* pszOperation, std::vector<CString> arguments,
                        const wchar_t* pszResultFile = L"C:\\Users\\me\\AppData\\Local\\Temp\\dwe1.tmp")
{
    ElevatedRequest request;
    request.strOperation = pszOperation;
    request.arguments = std::move(arguments);
    request.strResultFile = pszResultFile;
    return request;
}

std::vector<std::wstring> Texts(const std::vector<CString>& list)
{
    std::vector<std::wstring> texts;
    for (const CString& s : list) texts.push_back(s.Str());
    return texts;
}

struct RoundTripCase {
    const char* name;
    std::vector<CString> arguments;
};

const RoundTripCase kRoundTripCases[] = {
    {"Plain", {L"C:\\Repositories", L"3690"}},
    {"Spaces", {L"C:\\My Repositories\\svn root", L"C:\\Program Files (x86)\\Subversion\\bin\\svnserve.exe"}},
    {"TrailingBackslash", {L"D:\\", L"C:\\Repos\\\\", L"\\\\server\\share\\"}},
    {"BackslashesInside", {L"a\\\\\\b", L"\\\\?\\C:\\Repos", L"C:\\a\\ b\\"}},
    {"TabsAndBlanks", {L" leading", L"trailing ", L"tab\there", L"  "}},
    {"Empty", {L"", L"x", L""}},
    {"NonAscii", {L"C:\\Repositorien\\\u00c4rger \u00fc\u00df", L"D:\\\u30ea\u30dd\u30b8\u30c8\u30ea",
                  L"E:\\\U0001F600 smile", L"\u0410\u0411\u0412\\"}},
    {"LooksLikeOptions", {L"--result", L"x.tmp", L"--elevated", L"-d", L"/S"}},
    {"ShellCharacters", {L"a&b|c<d>e^f%PATH%!x!", L"'single'", L"(x)"}},
    {"None", {}},
};

TEST(ElevatedCommandLineTest, EveryArgumentRoundTrips)
{
    for (const RoundTripCase& c : kRoundTripCases) {
        SCOPED_TRACE(c.name);
        const ElevatedRequest request = Request(L"create-service", c.arguments, L"C:\\Temp dir\\r\u00e9sult\\");
        CString strCommandLine;
        ASSERT_TRUE(BuildElevatedCommandLine(kExe, request, strCommandLine));

        // The parameters are the command line after the program's name.
        CString strParameters;
        ASSERT_TRUE(BuildElevatedParameters(request, strParameters));
        EXPECT_EQ(L"\"" + std::wstring(kExe) + L"\" " + strParameters.Str(), strCommandLine.Str());

        ElevatedRequest parsed;
        ASSERT_EQ(ElevatedCommandLineKind::Elevated, ParseElevatedCommandLine(strCommandLine, parsed));
        EXPECT_EQ(L"create-service", parsed.strOperation.Str());
        EXPECT_EQ(Texts(c.arguments), Texts(parsed.arguments));
        EXPECT_EQ(L"C:\\Temp dir\\r\u00e9sult\\", parsed.strResultFile.Str());

        // The system's own splitting agrees on the number of arguments.
        int nArgs = 0;
        LPWSTR* argv = ::CommandLineToArgvW(strCommandLine, &nArgs);
        ASSERT_NE(argv, nullptr);
        EXPECT_EQ(static_cast<int>(c.arguments.size()) + 5, nArgs);
        EXPECT_EQ(std::wstring(kExe), argv[0]);
        ::LocalFree(argv);
    }
}

TEST(ElevatedCommandLineTest, AnEmptyResultFileNameStillEndsTheCommandLine)
{
    CString strCommandLine;
    ASSERT_TRUE(BuildElevatedCommandLine(kExe, Request(L"set-start-type", {L"--result"}, L""), strCommandLine));
    ElevatedRequest parsed;
    ASSERT_EQ(ElevatedCommandLineKind::Elevated, ParseElevatedCommandLine(strCommandLine, parsed));
    EXPECT_EQ(std::vector<std::wstring>{L"--result"}, Texts(parsed.arguments));
    EXPECT_TRUE(parsed.strResultFile.IsEmpty());
}

struct RefusedCase {
    const char* name;
    const wchar_t* exe;
    ElevatedRequest request;
};

const RefusedCase kRefusedCases[] = {
    {"QuoteInArgument", kExe, Request(L"create-service", {L"C:\\Repos\" --listen-host 0.0.0.0 \""})},
    {"LoneQuote", kExe, Request(L"create-service", {L"\""})},
    {"QuoteInResultFile", kExe, Request(L"delete-service", {}, L"C:\\Temp\\\"x")},
    {"QuoteInProgram", L"C:\\a\"b\\depotwarden.exe", Request(L"delete-service", {})},
    {"EmptyProgram", L"", Request(L"delete-service", {})},
    {"EmptyOperation", kExe, Request(L"", {})},
    {"UpperCaseOperation", kExe, Request(L"Delete-Service", {})},
    {"BlankInOperation", kExe, Request(L"delete service", {})},
    {"OptionAsOperation", kExe, Request(L"--result", {})},
    {"TooLong", kExe, Request(L"create-service", {CString(L'x', 33000)})},
};

TEST(ElevatedCommandLineTest, RefusesWhatCouldNotRoundTrip)
{
    for (const RefusedCase& c : kRefusedCases) {
        SCOPED_TRACE(c.name);
        CString strCommandLine = L"stale";
        EXPECT_FALSE(BuildElevatedCommandLine(c.exe, c.request, strCommandLine));
        EXPECT_TRUE(strCommandLine.IsEmpty());
    }
}

struct ParseCase {
    const char* name;
    const wchar_t* commandLine;
    ElevatedCommandLineKind kind;
    const wchar_t* resultFile;  // what a malformed command line still names
};

const ParseCase kParseCases[] = {
    {"Shell", L"\"C:\\Depotwarden\\depotwarden.exe\" ", ElevatedCommandLineKind::NotElevated, L""},
    {"Bare", L"depotwarden.exe", ElevatedCommandLineKind::NotElevated, L""},
    {"Empty", L"", ElevatedCommandLineKind::NotElevated, L""},
    {"OtherArgument", L"depotwarden.exe /autorun --elevated delete-service --result x",
     ElevatedCommandLineKind::NotElevated, L""},
    {"CaseCounts", L"depotwarden.exe --ELEVATED delete-service --result x", ElevatedCommandLineKind::NotElevated,
     L""},
    {"Alone", L"depotwarden.exe --elevated", ElevatedCommandLineKind::Malformed, L""},
    {"NoResultPair", L"depotwarden.exe --elevated delete-service", ElevatedCommandLineKind::Malformed, L""},
    {"ResultNotLast", L"depotwarden.exe --elevated delete-service --result x extra",
     ElevatedCommandLineKind::Malformed, L""},
    {"NoOperation", L"depotwarden.exe --elevated --result \"C:\\T\\r.tmp\"", ElevatedCommandLineKind::Malformed,
     L"C:\\T\\r.tmp"},
    {"BadOperation", L"depotwarden.exe --elevated \"Delete Service\" --result r.tmp",
     ElevatedCommandLineKind::Malformed, L"r.tmp"},
    {"Good", L"depotwarden.exe --elevated delete-service --result r.tmp", ElevatedCommandLineKind::Elevated,
     L"r.tmp"},
};

TEST(ElevatedCommandLineTest, OnlyACommandLineThatBeginsWithTheSwitchIsAnElevatedRun)
{
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        ElevatedRequest parsed;
        parsed.strResultFile = L"stale";
        EXPECT_EQ(c.kind, ParseElevatedCommandLine(c.commandLine, parsed));
        EXPECT_EQ(std::wstring(c.resultFile), parsed.strResultFile.Str());
        if (c.kind != ElevatedCommandLineKind::Elevated) {
            EXPECT_TRUE(parsed.strOperation.IsEmpty());
            EXPECT_TRUE(parsed.arguments.empty());
        }
    }
}

}  // namespace
