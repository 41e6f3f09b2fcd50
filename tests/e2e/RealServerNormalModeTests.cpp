// The Normal run mode with the real svnserve.exe as the program's child:
// roots of every awkward shape are served exactly (a checkout, a commit and
// a log with the Linux client, the commit landing in that root), and a start
// that the server refuses is reported in the server's own words.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "GuiThread.h"
#include "RealServer.h"
#include "RealServerFixture.h"
#include "Registry.h"
#include "StandinServer.h"
#include "resource.h"
#include "log/ServerLogLocation.h"

#include <sstream>

using namespace testsupport;

class RealServerNormalModeTest : public RealServerTest {};

TEST_F(RealServerNormalModeTest, ServesRootsOfEveryShapeExactly)
{
    TempFolder base;
    MappedDrive drive;
    ASSERT_TRUE(drive.Mapped()) << "no free drive letter to map";
    const struct {
        const char* what;
        std::wstring root;
    } rows[] = {
        {"blanks", base.Path() + L"\\repository root with  blanks"},
        {"trailing backslash", base.Path() + L"\\trailing\\"},
        {"drive root", drive.Root()},
        {"non-ASCII letters", NonAsciiName().empty() ? std::wstring() : base.Path() + L"\\" + NonAsciiName()},
        {"longer than MAX_PATH", LongRoot(base.Path())},
    };
    std::unique_ptr<ExternalApp> app = MakeApp();
    StartAndWait(*app);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.root.empty()) {
            ADD_FAILURE() << "the ANSI code page (" << ::GetACP() << ") holds none of the letters; row not run";
            continue;
        }
        RealRepositoryRoot root(row.root);
        ASSERT_TRUE(root.Made()) << root.Output();
        const unsigned nPort = NextTestPort();
        app->Type(IDC_REPOSITORY, row.root);
        app->Type(IDC_PORT, std::to_wstring(nPort));
        app->Click(IDC_START);
        ASSERT_TRUE(WaitForRunning(*app)) << "the dialog does not show the server running";
        EXPECT_EQ(app->ServerProcesses().size(), 1u);
        std::wstring stored;
        EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, SettingsKeyPath(), L"RepositoryPath", stored));
        EXPECT_EQ(stored, row.root);
        ExpectServes(row.root, nPort, std::string("commit through the root with ") + row.what);

        app->Click(IDC_STOP);
        ASSERT_TRUE(WaitForStopped(*app));
        ExpectNoServerLeft(*app, nPort);
    }
    app->Click(IDC_EXIT);
    ExpectEnds(*app);
    ExpectNoBoxes(*app);
}

// A repository's pre-commit.bat runs under the server the program started.
TEST_F(RealServerNormalModeTest, APreCommitHookRuns)
{
    TempFolder base;
    RealRepositoryRoot root(base.Path() + L"\\hooked");
    ASSERT_TRUE(root.Made()) << root.Output();
    const unsigned nPort = NextTestPort();
    StoreSetting(L"depotwarden", L"RepositoryPath", root.Path());
    StoreSetting(L"depotwarden", L"ListenPort", std::to_wstring(nPort));
    std::unique_ptr<ExternalApp> app = MakeApp();
    StartAndWait(*app);
    app->Click(IDC_START);
    ASSERT_TRUE(WaitForRunning(*app)) << "the dialog does not show the server running";
    ExpectPreCommitHookRuns(root.Path(), nPort);
    app->Click(IDC_STOP);
    ASSERT_TRUE(WaitForStopped(*app));
    ExpectNoServerLeft(*app, nPort);
    app->Click(IDC_EXIT);
    ExpectEnds(*app);
    ExpectNoBoxes(*app);
}

// svnserve.exe reads its arguments in the ANSI code page: a root named in
// other letters (Greek or Japanese where the code page is Western) would reach
// it as question marks, and it would find no root. The program gives it the
// root's short name, and the root is served. (svnadmin.exe reads its own
// arguments the same way, so each repository is made under a plain name and
// its folder renamed.)
TEST_F(RealServerNormalModeTest, ARootOutsideTheCodePageIsServed)
{
    TempFolder base;
    std::unique_ptr<ExternalApp> app = MakeApp();
    StartAndWait(*app);
    int nRoot = 0;
    for (const wchar_t* pszName : {L"\u03a9\u03bc\u03ad\u03b3\u03b1", L"\u65e5\u672c"}) {
        const std::wstring root = base.Path() + L"\\" + pszName;
        SCOPED_TRACE(testing::Message() << "root " << ++nRoot << ", code page " << ::GetACP());
        const std::wstring plain = base.Path() + L"\\plain";
        std::string output;
        ASSERT_TRUE(::CreateDirectoryW(plain.c_str(), nullptr));
        ASSERT_TRUE(CreateWritableRepository(plain + L"\\repo", &output)) << output;
        ASSERT_TRUE(::MoveFileW(plain.c_str(), root.c_str()));
        const unsigned nPort = NextTestPort();
        app->Type(IDC_REPOSITORY, root);
        app->Type(IDC_PORT, std::to_wstring(nPort));
        app->Click(IDC_START);
        ASSERT_TRUE(WaitForRunning(*app)) << "the dialog does not show the server running";
        std::wstring stored;
        EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, SettingsKeyPath(), L"RepositoryPath", stored));
        EXPECT_EQ(stored, root) << "the setting keeps the root's own name";
        ExpectServes(root, nPort, "commit through a root outside the code page");
        app->Click(IDC_STOP);
        ASSERT_TRUE(WaitForStopped(*app));
        ExpectNoServerLeft(*app, nPort);
    }
    app->Click(IDC_EXIT);
    ExpectEnds(*app);
    ExpectNoBoxes(*app);
}

// The program takes the server for running once it has heard the real
// server's greeting; the same greeting then reaches every client.
TEST_F(RealServerNormalModeTest, RunsOnceTheRealServerGreetsAndEndsItWithTheProgram)
{
    TempFolder base;
    RealRepositoryRoot root(base.Path() + L"\\repos");
    ASSERT_TRUE(root.Made()) << root.Output();
    const unsigned nPort = NextTestPort();
    StoreSetting(L"depotwarden", L"RepositoryPath", root.Path());
    StoreSetting(L"depotwarden", L"ListenPort", std::to_wstring(nPort));
    std::unique_ptr<ExternalApp> app = MakeApp();
    StartAndWait(*app);
    app->Click(IDC_START);
    ASSERT_TRUE(WaitForRunning(*app));
    const std::string greeting = ReadGreeting(nPort);
    EXPECT_EQ(greeting.compare(0, 15, "( success ( 2 2"), 0) << greeting;
    std::string output;
    EXPECT_TRUE(SvnList(nPort, "repo", &output)) << output;

    app->Click(IDC_EXIT);
    ExpectEnds(*app);
    ExpectNoServerLeft(*app, nPort);
    ExpectNoBoxes(*app);
}

namespace {

std::string FileText(const std::wstring& path)
{
    std::string text;
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return text;
    char buffer[4096];
    DWORD dwRead = 0;
    while (::ReadFile(h, buffer, sizeof(buffer), &dwRead, nullptr) && dwRead > 0) text.append(buffer, dwRead);
    ::CloseHandle(h);
    return text;
}

}  // namespace

// A root whose repository sits two levels down starts without a question and
// is served; the server's log after the Start, a commit and the Stop holds no
// error: the readiness check ends its session the way a client does.
TEST_F(RealServerNormalModeTest, NestedRepositoryIsServedAndTheLogHoldsNoError)
{
    TempFolder base;
    const std::wstring root = base.Path() + L"\\nested";
    RealRepositoryRoot repository(root + L"\\team");
    ASSERT_TRUE(repository.Made()) << repository.Output();
    const std::wstring log = ServerLogPath(ServerLogNormal).GetString();
    ::DeleteFileW(log.c_str());
    const unsigned nPort = NextTestPort();
    StoreSetting(L"depotwarden", L"RepositoryPath", root);
    StoreSetting(L"depotwarden", L"ListenPort", std::to_wstring(nPort));
    std::unique_ptr<ExternalApp> app = MakeApp();
    StartAndWait(*app);
    app->Click(IDC_START);
    ASSERT_TRUE(WaitForRunning(*app)) << "the dialog does not show the server running";
    std::string output;
    EXPECT_TRUE(CheckoutCommitLog(nPort, "team/repo", "a commit two levels down", &output)) << output;
    app->Click(IDC_STOP);
    ASSERT_TRUE(WaitForStopped(*app));
    app->Click(IDC_EXIT);
    ExpectEnds(*app);
    ExpectNoBoxes(*app);

    const std::string text = FileText(log);
    ASSERT_FALSE(text.empty()) << "the server wrote no log";
    // Two sessions at least: the check's and the client's.
    EXPECT_NE(text.find(" team/repo open 2 "), std::string::npos) << text;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) EXPECT_EQ(line.find(" ERR "), std::string::npos) << line;
}

namespace {

// Holds a port without listening on it: the port is taken for the server's
// bind, but no listener table shows it, so the program's own check before
// the start lets it pass and only the server can tell.
class BoundSocket {
public:
    explicit BoundSocket(unsigned nPort)
    {
        WSADATA data;
        m_bStarted = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
        m_socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<u_short>(nPort));
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        m_bBound = m_socket != INVALID_SOCKET && ::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    }
    ~BoundSocket()
    {
        if (m_socket != INVALID_SOCKET) ::closesocket(m_socket);
        if (m_bStarted) ::WSACleanup();
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    bool Bound() const { return m_bBound; }

private:
    bool m_bStarted = false;
    bool m_bBound = false;
    SOCKET m_socket = INVALID_SOCKET;
};

}  // namespace

// What the real server says when it cannot start is what the user reads:
// its error code and text, below the program's own line.
TEST_F(RealServerNormalModeTest, AStartTheServerRefusesIsReportedInTheServersOwnWords)
{
    TempFolder base;
    RealRepositoryRoot existing(base.Path() + L"\\repos");
    ASSERT_TRUE(existing.Made()) << existing.Output();
    const std::wstring missing = base.Path() + L"\\no such root";
    const unsigned nTakenPort = NextTestPort();
    BoundSocket holder(nTakenPort);
    ASSERT_TRUE(holder.Bound());
    const struct {
        const char* what;
        std::wstring root;
        unsigned nPort;
        std::wstring serverWords;
    } rows[] = {
        {"missing root", missing, NextTestPort(),
         L"svnserve: E200009: Root path '" + missing + L"' does not exist or is not a directory"},
        {"taken port", existing.Path(), nTakenPort, L"svnserve: E730013: Can't bind server socket: "},
    };
    std::unique_ptr<ExternalApp> app = MakeApp();
    StartAndWait(*app);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        app->Boxes().ClearShown();
        app->Boxes().Queue(Answer::Press(IDOK));
        app->Type(IDC_REPOSITORY, row.root);
        app->Type(IDC_PORT, std::to_wstring(row.nPort));
        app->Click(IDC_START);
        ASSERT_TRUE(app->Boxes().WaitForShown(1, kStateTimeoutMs)) << "no report of the failed start";
        const ShownDialog shown = app->Boxes().Shown()[0];
        const std::wstring head = L"The Subversion server ended at once (exit code 1).\r\n\r\nThe server reported:\r\n";
        EXPECT_EQ(shown.text.compare(0, head.size(), head), 0) << testing::PrintToString(shown.text);
        EXPECT_NE(shown.text.find(row.serverWords, head.size()), std::wstring::npos)
            << testing::PrintToString(shown.text);
        EXPECT_EQ(shown.caption, L"Error");
        EXPECT_EQ(shown.owner, app->Dialog());
        EXPECT_TRUE(WaitForStopped(*app));
        EXPECT_TRUE(WaitUntil([&] { return app->ServerProcesses().empty(); }, kServerGoneTimeoutMs));
    }
    app->Click(IDC_EXIT);
    ExpectEnds(*app);
}
