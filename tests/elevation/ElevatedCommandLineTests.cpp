// The elevated run's command line: every argument comes back through
// CommandLineToArgvW exactly as given, double quotes are refused, the reply
// target is two plain numbers at the end, and only a command line that
// begins with --elevated is taken for an elevated run.
#include "elevation/ElevatedCommandLine.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The blank in the path means that the program's name must stand in quotes on the command line.
const wchar_t kExe[] = L"C:\\Program Files\\Depotwarden\\depotwarden.exe";

// The default reply target has both numbers set, so a row that leaves them out differs from a good
// request just in the fault it is named for.
ElevatedRequest Request(const wchar_t* pszOperation, std::vector<CString> arguments, DWORD dwWindow = 0x1A2B,
                        DWORD dwProcessId = 4242)
{
    ElevatedRequest request;
    request.strOperation = pszOperation;
    request.arguments = std::move(arguments);
    request.reply.dwWindow = dwWindow;
    request.reply.dwProcessId = dwProcessId;
    return request;
}

// Turns the list into std::wstring values, which gtest can compare as a whole and print when they
// differ.
std::vector<std::wstring> Texts(const std::vector<CString>& list)
{
    std::vector<std::wstring> texts;
    for (const CString& s : list) texts.push_back(s.Str());
    return texts;
}

// The name goes into the trace, so a failure inside the loop tells which row it came from.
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
    {"LooksLikeOptions", {L"--reply", L"1", L"2", L"--elevated", L"-d", L"/S"}},
    {"ShellCharacters", {L"a&b|c<d>e^f%PATH%!x!", L"'single'", L"(x)"}},
    {"None", {}},
};

TEST(ElevatedCommandLineTest, EveryArgumentRoundTrips)
{
    for (const RoundTripCase& c : kRoundTripCases) {
        SCOPED_TRACE(c.name);
        // 0xFFFFFFFF is the largest DWORD, so the window's number has to survive over the full
        // 32-bit range and not just as a positive signed value.
        const ElevatedRequest request = Request(L"create-service", c.arguments, 0xFFFFFFFF, 7);
        CString strCommandLine;
        ASSERT_TRUE(BuildElevatedCommandLine(kExe, request, strCommandLine));

        // The parameters are the command line after the program's name.
        CString strParameters;
        ASSERT_TRUE(BuildElevatedParameters(request, strParameters));
        // Both builders have to agree: the full line is the quoted program, one blank, and then
        // exactly the parameters.
        EXPECT_EQ(L"\"" + std::wstring(kExe) + L"\" " + strParameters.Str(), strCommandLine.Str());

        ElevatedRequest parsed;
        ASSERT_EQ(ElevatedCommandLineKind::Elevated, ParseElevatedCommandLine(strCommandLine, parsed));
        EXPECT_EQ(L"create-service", parsed.strOperation.Str());
        EXPECT_EQ(Texts(c.arguments), Texts(parsed.arguments));
        EXPECT_EQ(0xFFFFFFFFu, parsed.reply.dwWindow);
        EXPECT_EQ(7u, parsed.reply.dwProcessId);

        // The system's own splitting agrees on the number of arguments.
        int nArgs = 0;
        LPWSTR* argv = ::CommandLineToArgvW(strCommandLine, &nArgs);
        ASSERT_NE(argv, nullptr);
        // The 6 are the program, --elevated, the operation, --reply and its two numbers. Plain has
        // two arguments and so gives 8; None gives 6.
        EXPECT_EQ(static_cast<int>(c.arguments.size()) + 6, nArgs);
        EXPECT_EQ(std::wstring(kExe), argv[0]);
        ::LocalFree(argv);
    }
}

TEST(ElevatedCommandLineTest, NoReplyTargetStillEndsTheCommandLine)
{
    CString strCommandLine;
    // The one argument is itself --reply, so the switch stands twice on the line: first quoted as
    // an argument, then bare before the two zeros.
    ASSERT_TRUE(BuildElevatedCommandLine(kExe, Request(L"set-start-type", {L"--reply"}, 0, 0), strCommandLine));
    EXPECT_EQ(L"\"" + std::wstring(kExe) + L"\" --elevated set-start-type \"--reply\" --reply 0 0",
              strCommandLine.Str());
    ElevatedRequest parsed;
    ASSERT_EQ(ElevatedCommandLineKind::Elevated, ParseElevatedCommandLine(strCommandLine, parsed));
    // The parser has to take the target from the end of the line. Stopping at the first --reply
    // would lose this argument.
    EXPECT_EQ(std::vector<std::wstring>{L"--reply"}, Texts(parsed.arguments));
    // Two zeros are well formed and mean that nobody waits for a reply, which is different from a
    // target that is left out.
    EXPECT_FALSE(parsed.reply.IsSet());
}

// The program is part of the row because it can be the faulty part too, by being empty or by
// holding a quote.
struct RefusedCase {
    const char* name;
    const wchar_t* exe;
    ElevatedRequest request;
};

// A row passes when nothing at all is built. Operation names with upper case, a blank or leading
// hyphens are refused here, before a line exists that the parser would have to turn down. TooLong
// repeats one character 33000 times, which is more than the 32767 characters Windows allows for a
// command line.
const RefusedCase kRefusedCases[] = {
    {"QuoteInArgument", kExe, Request(L"create-service", {L"C:\\Repos\" --listen-host 0.0.0.0 \""})},
    {"LoneQuote", kExe, Request(L"create-service", {L"\""})},
    {"QuoteInProgram", L"C:\\a\"b\\depotwarden.exe", Request(L"delete-service", {})},
    {"EmptyProgram", L"", Request(L"delete-service", {})},
    {"EmptyOperation", kExe, Request(L"", {})},
    {"UpperCaseOperation", kExe, Request(L"Delete-Service", {})},
    {"BlankInOperation", kExe, Request(L"delete service", {})},
    {"OptionAsOperation", kExe, Request(L"--reply", {})},
    {"TooLong", kExe, Request(L"create-service", {CString(L'x', 33000)})},
};

TEST(ElevatedCommandLineTest, RefusesWhatCouldNotRoundTrip)
{
    for (const RefusedCase& c : kRefusedCases) {
        SCOPED_TRACE(c.name);
        // The old text shows that a refusal empties the output. A caller that overlooks the result
        // then has no earlier command line left to run.
        CString strCommandLine = L"stale";
        EXPECT_FALSE(BuildElevatedCommandLine(c.exe, c.request, strCommandLine));
        EXPECT_TRUE(strCommandLine.IsEmpty());
    }
}

// Rows that are not Elevated expect 0 for both numbers, since the parser has to reset the target
// for them.
struct ParseCase {
    const char* name;
    const wchar_t* commandLine;
    ElevatedCommandLineKind kind;
    DWORD dwWindow;  // the reply target a well-formed one names
    DWORD dwProcessId;
};

// The switch counts only as the first argument and in lower case. Once it is there, any fault
// makes the line Malformed and not NotElevated, so a broken request is not mistaken for an
// ordinary start. ResultFileBeforeReply is well formed because the last three arguments are a
// valid target; --result and its path are then two plain arguments of the operation. 4294967296 is
// one more than a DWORD holds and would wrap to 0. A target is set in both numbers or in neither,
// so 0 2 is refused.
const ParseCase kParseCases[] = {
    {"Shell", L"\"C:\\Depotwarden\\depotwarden.exe\" ", ElevatedCommandLineKind::NotElevated, 0, 0},
    {"Bare", L"depotwarden.exe", ElevatedCommandLineKind::NotElevated, 0, 0},
    {"Empty", L"", ElevatedCommandLineKind::NotElevated, 0, 0},
    {"OtherArgument", L"depotwarden.exe /autorun --elevated delete-service --reply 1 2",
     ElevatedCommandLineKind::NotElevated, 0, 0},
    {"CaseCounts", L"depotwarden.exe --ELEVATED delete-service --reply 1 2", ElevatedCommandLineKind::NotElevated, 0,
     0},
    {"Alone", L"depotwarden.exe --elevated", ElevatedCommandLineKind::Malformed, 0, 0},
    {"NoReply", L"depotwarden.exe --elevated delete-service", ElevatedCommandLineKind::Malformed, 0, 0},
    // The result file of earlier versions is no longer taken: no path for
    // the result ever comes from the caller.
    {"OldResultFile", L"depotwarden.exe --elevated delete-service --result \"C:\\victim.bat\"",
     ElevatedCommandLineKind::Malformed, 0, 0},
    {"ResultFileBeforeReply", L"depotwarden.exe --elevated delete-service --result C:\\v.bat --reply 1 2",
     ElevatedCommandLineKind::Elevated, 1, 2},
    {"ReplyNotLast", L"depotwarden.exe --elevated delete-service --reply 1 2 extra",
     ElevatedCommandLineKind::Malformed, 0, 0},
    {"ReplyOneNumber", L"depotwarden.exe --elevated delete-service x --reply 2", ElevatedCommandLineKind::Malformed,
     0, 0},
    {"ReplyNotDecimal", L"depotwarden.exe --elevated delete-service --reply 0x10 2",
     ElevatedCommandLineKind::Malformed, 0, 0},
    {"ReplySigned", L"depotwarden.exe --elevated delete-service --reply -1 2", ElevatedCommandLineKind::Malformed, 0,
     0},
    {"ReplyTooLarge", L"depotwarden.exe --elevated delete-service --reply 4294967296 2",
     ElevatedCommandLineKind::Malformed, 0, 0},
    {"ReplyHalfSet", L"depotwarden.exe --elevated delete-service --reply 0 2", ElevatedCommandLineKind::Malformed, 0,
     0},
    {"NoOperation", L"depotwarden.exe --elevated --reply 1 2", ElevatedCommandLineKind::Malformed, 0, 0},
    {"BadOperation", L"depotwarden.exe --elevated \"Delete Service\" --reply 1 2", ElevatedCommandLineKind::Malformed,
     0, 0},
    {"Good", L"depotwarden.exe --elevated delete-service --reply 655364 4242", ElevatedCommandLineKind::Elevated,
     655364, 4242},
    {"GoodWithoutTarget", L"depotwarden.exe --elevated delete-service --reply 0 0", ElevatedCommandLineKind::Elevated,
     0, 0},
};

TEST(ElevatedCommandLineTest, OnlyACommandLineThatBeginsWithTheSwitchIsAnElevatedRun)
{
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        ElevatedRequest parsed;
        // The 99 stands for leftovers of an earlier use: the parser must overwrite both numbers,
        // also for lines it does not accept.
        parsed.reply.dwWindow = 99;
        parsed.reply.dwProcessId = 99;
        EXPECT_EQ(c.kind, ParseElevatedCommandLine(c.commandLine, parsed));
        EXPECT_EQ(c.dwWindow, parsed.reply.dwWindow);
        EXPECT_EQ(c.dwProcessId, parsed.reply.dwProcessId);
        if (c.kind != ElevatedCommandLineKind::Elevated) {
            // NoReply names a good operation and is still Malformed; nothing of it may remain, so
            // a caller that overlooks the kind finds nothing to carry out.
            EXPECT_TRUE(parsed.strOperation.IsEmpty());
            EXPECT_TRUE(parsed.arguments.empty());
        }
    }
}

}  // namespace
