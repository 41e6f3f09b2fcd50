// Reading the server's log: a log written by the real svnserve for a scenario
// of commits, refusals and errors, the same log with Windows line ends, and
// made-up files for what a real server rarely writes (huge logs, a cut last
// line, bytes that are not UTF-8). Then the texts for balloons and boxes.
#include "ServerTestSupport.h"

#include "LogTestSupport.h"
#include "StandinServer.h"

#include "log/ServerLogReader.h"

#include <sstream>

using namespace logtest;

namespace {

// Splits at '\n' only, so a CRLF log would keep its '\r' at the end of each line, and a last line
// without an end is returned like the others.
std::vector<ServerLogLine> ParseAll(const std::string& log)
{
    std::vector<ServerLogLine> lines;
    std::istringstream stream(log);
    std::string line;
    while (std::getline(stream, line)) {
        ServerLogLine parsed;
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        // A line that does not parse is reported with its text and still gets an entry.
        EXPECT_TRUE(ParseServerLogLine(line, parsed)) << line;
        lines.push_back(parsed);
    }
    return lines;
}

// The real svnserve serving a root with
//   repo   a password file (alice) and authz rules that keep /locked read-only
//   deflt  svnserve.conf as svnadmin create writes it (no password-db)
//   café   a password-db that does not exist
// and clients that commit as alice, commit anonymously to deflt, write to
// /locked, ask for a repository that is not there, read café, and give up at
// a password prompt. Written once for all tests of the suite.
class RealServerLog : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The tests share the resulting log, so they
    // must only read it.
    static void SetUpTestSuite()
    {
        // On the heap, so that the folder lives from here to TearDownTestSuite and is not built
        // during static initialization, before main.
        s_pFolder = new TempFolder(L"dw-reallog");
        const std::wstring root = *s_pFolder / L"root";
        s_log = *s_pFolder / L"svnserve.log";
        ASSERT_TRUE(::CreateDirectoryW(root.c_str(), nullptr));
        for (const wchar_t* name : {L"repo", L"deflt", L"caf\u00e9"}) ASSERT_TRUE(CreateRepository(root, name));
        // With anon-access = none even a listing needs a login, which is what makes the first
        // client below end at the password prompt.
        ASSERT_TRUE(WriteBytes(root + L"\\repo\\conf\\svnserve.conf",
                               "[general]\nanon-access = none\nauth-access = write\npassword-db = passwd\n"
                               "authz-db = authz\n"));
        ASSERT_TRUE(WriteBytes(root + L"\\repo\\conf\\passwd", "[users]\nalice = secret\n"));
        // The more specific [/locked] section overrides the rw of the root: alice may commit to
        // /trunk, but a write to /locked is denied.
        ASSERT_TRUE(WriteBytes(root + L"\\repo\\conf\\authz", "[/]\nalice = rw\n[/locked]\nalice = r\n"));
        // The bytes c3 b6 are "ö" in UTF-8. The hex escape ends there because 'p' is not a hex
        // digit. ExpectScenarioErrors looks for this name in the logged cause.
        ASSERT_TRUE(WriteBytes(root + L"\\caf\u00e9\\conf\\svnserve.conf", "[general]\npassword-db = n\xc3\xb6pe\n"));

        const unsigned nPort = servertest::FreeLoopbackPort();
        const std::string url = "svn://127.0.0.1:" + std::to_string(nPort);
        LinuxProcess server;
        // exec puts svnserve in the place of the shell that starts it, so no shell stays between
        // the test and the server.
        ASSERT_TRUE(server.Start("exec svnserve --foreground -d -r " + Q(root) + " --listen-port " +
                                 std::to_string(nPort) + " --listen-host 127.0.0.1 --log-file " + Q(s_log)));
        // The clients may only start once the port accepts; one that came too early would be
        // refused and leave no line in the log.
        ASSERT_TRUE(servertest::WaitUntil([&] { return testsupport::PortAccepts(nPort); }, 10000));
        const std::string alice = std::string(kSvnOptions) + " --username alice --password secret";
        // The order counts: ExpectScenarioErrors compares the logged errors by position.
        // kSvnOptions is appended straight to the URL and so has to begin with a space.
        const std::string steps[] = {
            "svn ls " + url + "/repo" + kSvnOptions,                      // gives up: E210002 or E000104
            "svn mkdir -m first " + url + "/repo/trunk" + alice,           // commit r1 as alice
            "svn mkdir -m anonymous " + url + "/deflt/trunk" + kSvnOptions,  // Authorization failed
            "svn mkdir -m locked " + url + "/repo/locked" + alice,         // Authorization Failed write /locked
            "svn ls " + url + "/missing" + kSvnOptions,                    // No repository found
            "svn ls " + url + "/caf%C3%A9" + kSvnOptions,                  // Authentication failed, and why
        };
        // Exit codes are ignored, since several steps are meant to fail. The tests judge the log
        // instead.
        for (const std::string& step : steps) Linux(step);
        // Stopped before any test reads the log, so that the file no longer grows while it is
        // compared.
        ASSERT_TRUE(server.Stop());
        s_url = url;
    }
    static void TearDownTestSuite()
    {
        delete s_pFolder;
        s_pFolder = nullptr;
    }

    static TempFolder* s_pFolder;
    static std::wstring s_log;
    static std::string s_url;
};

TempFolder* RealServerLog::s_pFolder = nullptr;
std::wstring RealServerLog::s_log;
std::string RealServerLog::s_url;

TEST_F(RealServerLog, EveryLineParsesAndTheCommitNamesUserAndRepository)
{
    const std::vector<ServerLogLine> lines = ParseAll(ReadBytes(s_log));
    ASSERT_FALSE(lines.empty());
    bool bCommit = false;
    for (const ServerLogLine& line : lines) {
        EXPECT_EQ(L"127.0.0.1", line.strClient.Str());
        // The 'Z' marks UTC. Finding it last shows that the time field was cut exactly at its end.
        EXPECT_EQ(L'Z', line.strTime[line.strTime.GetLength() - 1]) << line.strTime.Str();
        // The whole text is compared, so "commit r10" would not pass for "commit r1".
        if (line.kind == LogOperation && line.strText == L"commit r1") {
            bCommit = true;
            EXPECT_EQ(L"alice", line.strUser.Str());
            EXPECT_EQ(L"repo", line.strRepository.Str());
        }
    }
    // Without this the test would pass on a log that has no commit, as the checks in the loop
    // would never run.
    EXPECT_TRUE(bCommit);
}

// What the scenario's errors are, oldest first, without the client that hung up.
void ExpectScenarioErrors(const std::vector<ServerLogLine>& errors, const std::string& url)
{
    struct Expected {
        ServerLogLineKind kind;
        const wchar_t* user;
        const wchar_t* repository;
        long nCode;
        // Only the beginning of the message. It is a std::wstring because one row is put together
        // from the URL.
        std::wstring text;
    };
    // Widening char by char is enough because the URL is plain ASCII.
    const std::wstring wideUrl(url.begin(), url.end());
    // The denied row has code 0 because such a line carries none. The failed login at café gives
    // three rows: the error, its cause, and a further error without a repository.
    const Expected expected[] = {
        {LogError, L"", L"deflt", 170001, L"Authorization failed"},
        {LogDenied, L"alice", L"repo", 0, L"write /locked"},
        {LogError, L"", L"", 210005, L"No repository found in '" + wideUrl + L"/missing'"},
        {LogError, L"", L"caf\u00e9", 215004, L"Authentication failed"},
        {LogCause, L"", L"caf\u00e9", 2, L"Can't open file '"},
        {LogError, L"", L"", 215004, L"Authentication failed"},
    };
    std::wostringstream all;
    for (const ServerLogLine& error : errors) all << error.nCode << L" " << error.strText.Str() << L"\n";
    // Fatal, because the loop indexes expected by the size of errors, and errors[4] is read after
    // it. On a mismatch the collected codes and texts are printed.
    ASSERT_EQ(std::size(expected), errors.size()) << all.str();
    for (size_t i = 0; i < errors.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "error " << i << ": " << errors[i].strText.Str());
        EXPECT_EQ(expected[i].kind, errors[i].kind);
        EXPECT_EQ(std::wstring(expected[i].user), errors[i].strUser.Str());
        EXPECT_EQ(std::wstring(expected[i].repository), errors[i].strRepository.Str());
        EXPECT_EQ(expected[i].nCode, errors[i].nCode);
        // find() returning 0 means "begins with", so paths and details after the expected text may
        // vary.
        EXPECT_EQ(0u, errors[i].strText.Str().find(expected[i].text));
    }
    // The cause names the file in its own letters: "...\café\conf\nöpe".
    EXPECT_NE(std::wstring::npos, errors[4].strText.Str().find(L"caf\u00e9/conf/n\u00f6pe'"))
        << errors[4].strText.Str();
}

TEST_F(RealServerLog, NewestErrorsAreTheScenariosRefusalsAndFailures)
{
    // 20 is more than the six expected errors, so the limit cuts nothing off, and an extra entry
    // such as the hung-up client would show up in the count.
    ExpectScenarioErrors(ReadNewestLogErrors(s_log.c_str(), 20), s_url);
    // Fewer wanted: the newest ones.
    const std::vector<ServerLogLine> two = ReadNewestLogErrors(s_log.c_str(), 2);
    // The two newest are the last two rows of the scenario, still oldest first: the cause at café,
    // then the error without a repository.
    ASSERT_EQ(2u, two.size());
    EXPECT_EQ(LogCause, two[0].kind);
    EXPECT_EQ(L"", two[1].strRepository.Str());
}

TEST_F(RealServerLog, WindowsLineEndsReadTheSame)
{
    // The Windows server ends its lines with CRLF.
    std::string crlf;
    for (char ch : ReadBytes(s_log)) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    // A separate file, because s_log is shared with the other tests and has to stay as it is.
    const std::wstring windowsLog = *s_pFolder / L"crlf.log";
    ASSERT_TRUE(WriteBytes(windowsLog, crlf));
    ExpectScenarioErrors(ReadNewestLogErrors(windowsLog.c_str(), 20), s_url);
}

TEST_F(RealServerLog, BalloonQuotesTheNewestErrors)
{
    // At most three lines and 400 characters: the three rows that the failed login at café left
    // behind.
    const CString strQuote = QuoteNewestLogErrors(s_log.c_str(), {3, 400});
    // Codes are padded to six digits, so code 2 becomes E000002, and lines are joined with CRLF.
    // The comparison stops at the quote because a path follows.
    const std::wstring expected = L"caf\u00e9: E215004: Authentication failed\r\n"
                                  L"caf\u00e9: E000002: Can't open file '";
    EXPECT_EQ(0u, strQuote.Str().find(expected)) << strQuote.Str();
    // "E215004: " has 9 characters and "Authentication failed" has 21, which makes the 30 taken
    // from the right.
    EXPECT_EQ(L"E215004: Authentication failed", strQuote.Right(30).Str());
}

// Log lines made up in svnserve's form.
std::string Operation(const std::string& command, const std::string& repository = "repo")
{
    return "4242 2024-05-01T09:12:44.120031Z 10.0.0.7 alice " + repository + " " + command + "\r\n";
}
// Builds an error without a user ('-'). The repository is written as given, so callers pass names
// in the log's percent-encoded form, such as caf%C3%A9.
std::string Error(long nCode, const std::string& message, const std::string& repository = "repo")
{
    return "4242 2024-05-01T09:12:45.000001Z 10.0.0.7 - " + repository + " ERR - 0 " + std::to_string(nCode) + " " +
           message + "\r\n";
}

TEST(ServerLogLine, ParsesEachFormOfLine)
{
    // A '-' reads as an empty field, ERR- gives LogCause where ERR gives LogError, and the word
    // before "Authorization Failed" is the repository even if the user name has a space. Escapes
    // are undone: C:\\r\\x in the log becomes C:\r\x, \xc3\xa9 becomes é, and a lone \xff becomes
    // U+FFFD. A code or line number that is not a number makes the whole line fail.
    const struct {
        const char* line;
        BOOL bParsed;
        ServerLogLineKind kind;
        const wchar_t* user;
        const wchar_t* repository;
        long nCode;
        const wchar_t* text;
    } kCases[] = {
        {"77 2024-05-01T09:12:44.1Z 10.0.0.7 alice repo commit r12", TRUE, LogOperation, L"alice", L"repo", 0,
         L"commit r12"},
        {"77 2024-05-01T09:12:44.1Z 10.0.0.7 - - ERR - 0 210005 No repository found in 'svn://h/x'", TRUE,
         LogError, L"", L"", 210005, L"No repository found in 'svn://h/x'"},
        {"77 T 10.0.0.7 - my%20repo ERR- subversion/libsvn_subr/io.c 4711 2 Can't open 'C:\\\\r\\\\x'", TRUE,
         LogCause, L"", L"my repo", 2, L"Can't open 'C:\\r\\x'"},
        {"77 T ::1 bob repo Authorization Failed recursive read /secret", TRUE, LogDenied, L"bob", L"repo", 0,
         L"recursive read /secret"},
        {"77 T ::1 bob smith repo Authorization Failed write /trunk", TRUE, LogDenied, L"bob smith", L"repo", 0,
         L"write /trunk"},
        {"77 T ::1 - repo ERR - 0 170001", TRUE, LogError, L"", L"repo", 170001, L""},
        {"77 T ::1 - repo ERR - 0 1 tab\\there\\nnew line \\\"q\\\" caf\\xc3\\xa9 \\xff", TRUE, LogError, L"",
         L"repo", 1, L"tab\there\nnew line \"q\" caf\u00e9 \ufffd"},
        {"77 T ::1 - repo ERR - 0 -5 negative", TRUE, LogError, L"", L"repo", -5, L"negative"},
        {"77 T ::1 - repo ERR - 0 x1 not a code", FALSE, LogOperation, L"", L"", 0, L""},
        {"77 T ::1 - repo ERR - zero 1 bad line number", FALSE, LogOperation, L"", L"", 0, L""},
        {"svnserve: E000098: Can't bind server socket", FALSE, LogOperation, L"", L"", 0, L""},
        {"", FALSE, LogOperation, L"", L"", 0, L""},
        {"77 T ::1 alice", FALSE, LogOperation, L"", L"", 0, L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.line);
        ServerLogLine line;
        ASSERT_EQ(c.bParsed, ParseServerLogLine(c.line, line));
        // For a rejected line only the return value is checked; the other columns of those rows
        // are fillers.
        if (!c.bParsed) continue;
        EXPECT_EQ(c.kind, line.kind);
        EXPECT_EQ(std::wstring(c.user), line.strUser.Str());
        EXPECT_EQ(std::wstring(c.repository), line.strRepository.Str());
        EXPECT_EQ(c.nCode, line.nCode);
        EXPECT_EQ(std::wstring(c.text), line.strText.Str());
    }
}

// googletest builds a new fixture for each test, so every test starts with its own folder and no
// log in it.
class MadeUpLog : public ::testing::Test {
protected:
    std::wstring Log() const { return m_folder / L"svnserve.log"; }
    // Texts of the newest errors, oldest first. ullScan bounds how many bytes at the end of the
    // log are searched, 1 MiB unless a test says otherwise.
    std::vector<std::wstring> Messages(int nMax, ULONGLONG ullScan = 1024 * 1024) const
    {
        std::vector<std::wstring> messages;
        for (const ServerLogLine& line : ReadNewestLogErrors(Log().c_str(), nMax, ullScan))
            messages.push_back(line.strText.Str());
        return messages;
    }
    TempFolder m_folder;
};

TEST_F(MadeUpLog, NoFileEmptyFileOrNoErrorsGiveNothing)
{
    // Nothing has been written yet, so this is the case of a log that does not exist.
    EXPECT_TRUE(Messages(5).empty());
    EXPECT_TRUE(QuoteNewestLogErrors(Log().c_str(), kBalloonLogQuote).IsEmpty());
    ASSERT_TRUE(WriteBytes(Log(), ""));
    EXPECT_TRUE(Messages(5).empty());
    // Both errors only say that a client's connection ended. They are well-formed error lines, yet
    // must not be reported.
    ASSERT_TRUE(WriteBytes(Log(), Operation("get-latest-rev") + Operation("commit r3") +
                                      Error(210002, "Network connection closed unexpectedly") +
                                      Error(730054, "Can't read from connection: An existing connection was "
                                                    "forcibly closed by the remote host.")));
    EXPECT_TRUE(Messages(5).empty());
    EXPECT_TRUE(QuoteNewestLogErrors(Log().c_str(), kMessageBoxLogQuote).IsEmpty());
}

TEST_F(MadeUpLog, LastLineWithoutItsEndIsStillBeingWritten)
{
    ASSERT_TRUE(WriteBytes(Log(), Error(1, "first") + Error(2, "second") + "4242 2024-05-01T09:12:45.0Z 10.0.0.7 - "
                                                                               "repo ERR - 0 3 cut sh"));
    // The third line would parse as an error with code 3. It is held back only because its line
    // end has not been written.
    EXPECT_EQ((std::vector<std::wstring>{L"first", L"second"}), Messages(5));
    // Only a cut line, and nothing else.
    ASSERT_TRUE(WriteBytes(Log(), "4242 2024-05-01T09:12:45.0Z 10.0.0.7 - repo ERR - 0 3 cut"));
    EXPECT_TRUE(Messages(5).empty());
}

TEST_F(MadeUpLog, BytesThatAreNotUtf8ShowAsReplacementCharacters)
{
    // A message in Latin-1 (as a hook's output might be), and a cut sequence.
    ASSERT_TRUE(WriteBytes(Log(), Error(1, "Fehler f\xfcr caf\xe9") + Error(2, "cut \xe4\xbb") +
                                      Error(3, "ok \xe4\xbb\x93", "caf%C3%A9")));
    const std::vector<ServerLogLine> errors = ReadNewestLogErrors(Log().c_str(), 5);
    ASSERT_EQ(3u, errors.size());
    // Each stray byte turns into one U+FFFD and the text around it is kept. The cut sequence e4 bb
    // below therefore gives two, while the full e4 bb 93 gives U+4ED3.
    EXPECT_EQ(L"Fehler f\ufffdr caf\ufffd", errors[0].strText.Str());
    EXPECT_EQ(L"cut \ufffd\ufffd", errors[1].strText.Str());
    EXPECT_EQ(L"ok \u4ed3", errors[2].strText.Str());
    EXPECT_EQ(L"caf\u00e9", errors[2].strRepository.Str());
}

TEST_F(MadeUpLog, HugeLogIsReadOnlyFromItsEnd)
{
    // 40 MB: an error at the start, operations, long lines across the read
    // chunks, and two errors near the end.
    std::string block;
    for (int i = 0; i < 1000; ++i) block += Operation("get-dir /trunk/src/module" + std::to_string(i) + " r1");
    // At 150 KiB, this one line is longer than the 100 KiB bound used at the end of the test.
    const std::string longLine = Error(11, "long " + std::string(150 * 1024, 'x'));
    ASSERT_TRUE(WriteBytes(Log(), Error(10, "at the start")));
    // Rounds down, so the filler stays just under 40 MiB. It is appended block by block instead of
    // being built in memory as a whole.
    const size_t nBlocks = 40 * 1024 * 1024 / block.size();
    for (size_t i = 0; i < nBlocks; ++i) ASSERT_TRUE(AppendBytes(Log(), block));
    ASSERT_TRUE(AppendBytes(Log(), longLine + block + Error(12, "near the end") + Operation("commit r9")));

    const std::vector<std::wstring> messages = Messages(5);
    // The default bound of 1 MiB reaches back over the long line but not over the filler, so the
    // error at the start is not among them.
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(L"long " + std::wstring(150 * 1024, L'x'), messages[0]);
    EXPECT_EQ(L"near the end", messages[1]);
    // The error at the start lies beyond any bound of the scan.
    EXPECT_EQ(3u, Messages(5, 100ull * 1024 * 1024).size());
    EXPECT_EQ(L"at the start", Messages(5, 100ull * 1024 * 1024)[0]);
    // A bound that ends inside the long line leaves it out.
    EXPECT_EQ((std::vector<std::wstring>{L"near the end"}), Messages(5, 100 * 1024));
}

TEST(FormatLogErrors, KeepsTheNewestLinesWithinTheLimits)
{
    std::vector<ServerLogLine> errors(4);
    // The tab and the line break test that a message stays on one line: each control character
    // becomes one space, so "\r\n" gives the two spaces in "and  more".
    const wchar_t* const kTexts[] = {L"one", L"two\tand\r\nmore", L"three", L"four"};
    for (size_t i = 0; i < errors.size(); ++i) {
        errors[i].kind = LogError;
        errors[i].nCode = 170001;
        errors[i].strRepository = i == 3 ? L"" : L"repo";
        errors[i].strText = kTexts[i];
    }
    // Turns the third entry into a refusal. Its code stays set to 170001, but the expected text
    // shows user and path instead of a code.
    errors[2].kind = LogDenied;
    errors[2].strUser = L"alice";
    errors[2].strText = L"write /trunk";

    // The refusal has 46 characters, the line break 2 and "E170001: four" 13, together 61. A limit
    // of 61 keeps both lines, and 60 drops the older one whole. Only the newest line is ever
    // shortened: at 10 its 9-character prefix and the ellipsis just fit.
    const struct {
        LogQuoteLimits limits;
        const wchar_t* text;
    } kCases[] = {
        {{10, 1000},
         L"repo: E170001: one\r\nrepo: E170001: two and  more\r\nrepo: alice: Authorization Failed write /trunk\r\n"
         L"E170001: four"},
        {{2, 1000}, L"repo: alice: Authorization Failed write /trunk\r\nE170001: four"},
        {{10, 61}, L"repo: alice: Authorization Failed write /trunk\r\nE170001: four"},
        {{10, 60}, L"E170001: four"},
        {{10, 13}, L"E170001: four"},
        {{10, 10}, L"E170001: \x2026"},
        {{0, 100}, L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.limits.nMaxLines << " lines, " << c.limits.nMaxChars << " characters");
        const CString strText = FormatLogErrors(errors, c.limits);
        EXPECT_EQ(std::wstring(c.text), strText.Str());
        // The limit covers the whole text, with line breaks and ellipsis counted.
        EXPECT_LE(strText.GetLength(), c.limits.nMaxChars);
    }
    EXPECT_TRUE(FormatLogErrors({}, kBalloonLogQuote).IsEmpty());
}

}  // namespace
