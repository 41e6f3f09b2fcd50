// The Service run mode with the real svnserve.exe as the "svnserve" service
// under Wine's service manager: the service serves roots of every awkward
// shape exactly, and what the server could only report to nobody (a service
// has no console) the program checks itself before the start. Wine's service
// manager ends itself once no Wine program is left in the prefix; this test
// program is one, for as long as the tests run.
#include <gtest/gtest.h>

#include "GuiThread.h"
#include "LoopbackListener.h"
#include "RealServer.h"
#include "RealServerFixture.h"
#include "Services.h"
#include "StandinServer.h"
#include "resource.h"
#include "log/ServerLogLocation.h"

#include <sstream>

using namespace testsupport;

namespace {

// The root as the command line carries it: quoted, with the backslashes
// before the closing quote doubled.
std::wstring QuotedRoot(const std::wstring& root)
{
    std::wstring quoted = L"\"" + root;
    for (size_t i = root.size(); i > 0 && root[i - 1] == L'\\'; --i) quoted += L'\\';
    return quoted + L"\"";
}

}  // namespace

class RealServerServiceModeTest : public RealServerTest {
protected:
    // The warning that the files the service uses may be changed by others:
    // under Wine every file belongs to the user who runs the tests, whose
    // own account counts. Yes goes on.
    static void ExpectAccountWarning(const ShownDialog& shown)
    {
        EXPECT_EQ(shown.caption, L"Warning");
        EXPECT_EQ(shown.icon, static_cast<UINT>(MB_ICONWARNING));
        EXPECT_EQ(shown.nDefaultButton, IDNO);
        EXPECT_NE(shown.text.find(L"NT SERVICE\\svnserve"), std::wstring::npos) << testing::PrintToString(shown.text);
    }

    // Chooses the Service run mode in the dialog, picks the real server
    // beside the program and creates the service.
    static void SwitchToService(ExternalApp& app, const std::wstring& root, unsigned nPort)
    {
        app.Type(IDC_REPOSITORY, root);
        app.Type(IDC_PORT, std::to_wstring(nPort));
        app.Boxes().ClearShown();
        app.Boxes().Queue(Answer::Press(IDOK));
        app.Boxes().Queue(Answer::Pick(app.ServerPath()));
        app.Boxes().Queue(Answer::Press(IDYES));
        app.Boxes().Queue(Answer::Press(IDOK));
        app.Click(IDC_MODE_SERVICE);
        ASSERT_TRUE(app.Boxes().WaitForShown(4, kStateTimeoutMs));
        const auto shown = app.Boxes().Shown();
        EXPECT_EQ(shown[0].text, L"Select the svnserve.exe file.");
        EXPECT_EQ(static_cast<int>(shown[1].kind), static_cast<int>(ShownKind::FilePicker));
        ExpectAccountWarning(shown[2]);
        EXPECT_EQ(shown[3].text, L"Success Create Service");
        ASSERT_TRUE(WaitUntil([] { return ServiceExists(); }, kStateTimeoutMs)) << "no service was created";
        app.Boxes().ClearShown();
    }

    // Chooses Normal again, which deletes the service, and exits. (A program
    // killed while it watches the service would leave Wine's service manager
    // unable to delete it.)
    static void LeaveServiceModeAndExit(ExternalApp& app)
    {
        app.Click(IDC_MODE_NORMAL);
        EXPECT_TRUE(WaitUntil([] { return !ServiceExists(); }, kStateTimeoutMs)) << "the service stays";
        app.Click(IDC_EXIT);
        ExpectEnds(app);
    }
};

TEST_F(RealServerServiceModeTest, TheServiceServesRootsOfEveryShapeExactly)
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
    bool bServiceMode = false;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.root.empty()) {
            ADD_FAILURE() << "the ANSI code page (" << ::GetACP() << ") holds none of the letters; row not run";
            continue;
        }
        RealRepositoryRoot root(row.root);
        ASSERT_TRUE(root.Made()) << root.Output();
        const unsigned nPort = NextTestPort();
        const bool bReconfigures = bServiceMode;
        if (!bServiceMode) {
            SwitchToService(*app, row.root, nPort);
            if (HasFatalFailure()) return;
            bServiceMode = true;
        } else {
            app->Type(IDC_REPOSITORY, row.root);
            app->Type(IDC_PORT, std::to_wstring(nPort));
            // The record changes, and the change checks the new root again.
            app->Boxes().ClearShown();
            app->Boxes().Queue(Answer::Press(IDYES));
        }
        app->Click(IDC_START);
        ASSERT_TRUE(WaitForRunning(*app)) << "the dialog does not show the service running";
        if (bReconfigures) {
            const auto shown = app->Boxes().Shown();
            ASSERT_EQ(shown.size(), 1u) << "the change of the record warns";
            ExpectAccountWarning(shown[0]);
            app->Boxes().ClearShown();
        }
        EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
        ServiceConfig config;
        ASSERT_TRUE(QueryServiceConfigOf(config));
        // The service writes its log where every user may read it.
        EXPECT_EQ(config.binaryPath, L"\"" + app->ServerPath() + L"\" --service --root " + QuotedRoot(row.root) +
                                         L" --listen-port " + std::to_wstring(nPort) + L" --log-file \"" +
                                         ServerLogPath(ServerLogService).GetString() + L"\"");
        ExpectServes(row.root, nPort, std::string("commit through the service's root with ") + row.what);

        app->Click(IDC_STOP);
        ASSERT_TRUE(WaitForStopped(*app));
        EXPECT_TRUE(WaitForServiceState(SERVICE_STOPPED, kStateTimeoutMs));
        EXPECT_TRUE(WaitUntil([&] { return !PortAccepts(nPort); }, kServerGoneTimeoutMs));
    }

    LeaveServiceModeAndExit(*app);
    ExpectNoBoxes(*app);
}

// The service's log after a Start, a commit and a Stop holds no error: the
// readiness check ends its session the way a client does. The repository
// sits two levels below the root.
TEST_F(RealServerServiceModeTest, TheServicesLogHoldsNoErrorAfterStartCommitAndStop)
{
    TempFolder base;
    const std::wstring root = base.Path() + L"\\nested";
    RealRepositoryRoot repository(root + L"\\team");
    ASSERT_TRUE(repository.Made()) << repository.Output();
    const std::wstring log = ServerLogPath(ServerLogService).GetString();
    ::DeleteFileW(log.c_str());
    const unsigned nPort = NextTestPort();
    std::unique_ptr<ExternalApp> app = MakeApp();
    StartAndWait(*app);
    SwitchToService(*app, root, nPort);
    if (HasFatalFailure()) return;
    app->Click(IDC_START);
    ASSERT_TRUE(WaitForRunning(*app)) << "the dialog does not show the service running";
    std::string output;
    EXPECT_TRUE(CheckoutCommitLog(nPort, "team/repo", "a commit through the service", &output)) << output;
    app->Click(IDC_STOP);
    ASSERT_TRUE(WaitForStopped(*app));
    EXPECT_TRUE(WaitForServiceState(SERVICE_STOPPED, kStateTimeoutMs));
    LeaveServiceModeAndExit(*app);
    ExpectNoBoxes(*app);

    std::string text;
    HANDLE h = ::CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "the service wrote no log";
    char buffer[4096];
    DWORD dwRead = 0;
    while (::ReadFile(h, buffer, sizeof(buffer), &dwRead, nullptr) && dwRead > 0) text.append(buffer, dwRead);
    ::CloseHandle(h);
    EXPECT_NE(text.find(" team/repo open 2 "), std::string::npos) << text;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) EXPECT_EQ(line.find(" ERR "), std::string::npos) << line;
}

// A repository's pre-commit.bat runs under the service: it can refuse a
// commit, with its words reaching the client, and let the next one through.
TEST_F(RealServerServiceModeTest, APreCommitHookRunsUnderTheService)
{
    TempFolder base;
    RealRepositoryRoot root(base.Path() + L"\\hooked");
    ASSERT_TRUE(root.Made()) << root.Output();
    const unsigned nPort = NextTestPort();
    std::unique_ptr<ExternalApp> app = MakeApp();
    StartAndWait(*app);
    SwitchToService(*app, root.Path(), nPort);
    if (HasFatalFailure()) return;
    app->Click(IDC_START);
    ASSERT_TRUE(WaitForRunning(*app)) << "the dialog does not show the service running";
    ExpectPreCommitHookRuns(root.Path(), nPort);
    app->Click(IDC_STOP);
    ASSERT_TRUE(WaitForStopped(*app));
    EXPECT_TRUE(WaitForServiceState(SERVICE_STOPPED, kStateTimeoutMs));
    LeaveServiceModeAndExit(*app);
    ExpectNoBoxes(*app);
}

// A port another program listens on: the program sees it before it starts
// the service, which never runs.
TEST_F(RealServerServiceModeTest, APortHeldByAListenerIsRefusedBeforeTheServiceStarts)
{
    TempFolder base;
    RealRepositoryRoot root(base.Path() + L"\\repos");
    ASSERT_TRUE(root.Made()) << root.Output();
    const unsigned nPort = NextTestPort();
    std::unique_ptr<ExternalApp> app = MakeApp();
    StartAndWait(*app);
    SwitchToService(*app, root.Path(), nPort);
    if (HasFatalFailure()) return;

    LoopbackListener holder(nPort);
    ASSERT_TRUE(holder.Listening());
    app->Boxes().Queue(Answer::Press(IDOK));
    app->Click(IDC_START);
    ASSERT_TRUE(app->Boxes().WaitForShown(1, kStateTimeoutMs)) << "no refusal";
    const ShownDialog shown = app->Boxes().Shown()[0];
    const std::wstring head = L"Port " + std::to_wstring(nPort) + L" is already in use by ";
    EXPECT_EQ(shown.text.compare(0, head.size(), head), 0) << testing::PrintToString(shown.text);
    EXPECT_EQ(shown.caption, L"Error");
    EXPECT_TRUE(WaitForStopped(*app));
    EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_TRUE(app->ServerProcesses().empty()) << "the service was started";
    LeaveServiceModeAndExit(*app);
}

// The real server would end while it reads its options, before it reaches
// the service manager, and its words ("E200009: Root path ... does not
// exist") would be lost: the service manager only reports a service that did
// not start. So the service start checks the root itself first.
TEST_F(RealServerServiceModeTest, AMissingRootIsRefusedBeforeTheServiceStarts)
{
    TempFolder base;
    RealRepositoryRoot existing(base.Path() + L"\\repos");
    ASSERT_TRUE(existing.Made()) << existing.Output();
    const std::wstring missing = base.Path() + L"\\no such root";
    const unsigned nPort = NextTestPort();
    std::unique_ptr<ExternalApp> app = MakeApp();
    StartAndWait(*app);
    SwitchToService(*app, existing.Path(), nPort);
    if (HasFatalFailure()) return;

    app->Type(IDC_REPOSITORY, missing);
    app->Boxes().Queue(Answer::Press(IDOK));
    app->Click(IDC_START);
    ASSERT_TRUE(app->Boxes().WaitForShown(1, kStateTimeoutMs)) << "no refusal";
    const ShownDialog shown = app->Boxes().Shown()[0];
    EXPECT_NE(shown.text.find(missing), std::wstring::npos) << "the refusal names the root: "
                                                             << testing::PrintToString(shown.text);
    EXPECT_EQ(shown.text.find(L"stopped while starting"), std::wstring::npos)
        << "the service was started: " << testing::PrintToString(shown.text);
    EXPECT_EQ(shown.caption, L"Error");
    EXPECT_TRUE(WaitForStopped(*app));
    EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_STOPPED));
    LeaveServiceModeAndExit(*app);
}
