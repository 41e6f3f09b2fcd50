// The Normal run mode through the real program and the real Subversion
// client: Start serves the repository, Stop and Exit end the server, and a
// server never outlives the program, however the program ends.
#include <gtest/gtest.h>

#include "GuiThread.h"
#include "LoopbackListener.h"
#include "ProgramFixture.h"
#include "Registry.h"
#include "StandinServer.h"
#include "resource.h"

using namespace testsupport;

class NormalModeTest : public ProgramTest {};

TEST_F(NormalModeTest, StartAndStopServeAndEndTheRepositoryServer)
{
    RepositoryRoot root;
    const unsigned nPort = NextTestPort();
    const std::wstring port = std::to_wstring(nPort);
    ExternalApp app;
    StartAndWait(app);
    ASSERT_TRUE(app.Checked(IDC_MODE_NORMAL));

    app.Type(IDC_REPOSITORY, root.Path());
    app.Type(IDC_PORT, port);
    app.Click(IDC_START);
    std::string output;
    EXPECT_TRUE(SvnList(nPort, "repo", &output)) << output;
    EXPECT_TRUE(app.Enabled(IDC_STOP));
    EXPECT_FALSE(app.Enabled(IDC_START));
    EXPECT_EQ(app.ServerProcesses().size(), 1u);
    std::wstring stored;
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, SettingsKeyPath(), L"RepositoryPath", stored));
    EXPECT_EQ(stored, root.Path());
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, SettingsKeyPath(), L"ListenPort", stored));
    EXPECT_EQ(stored, port);

    app.Click(IDC_STOP);
    ExpectNoServerLeft(app, nPort);
    EXPECT_FALSE(SvnList(nPort, "repo"));
    EXPECT_TRUE(app.Enabled(IDC_START));
    EXPECT_FALSE(app.Enabled(IDC_STOP));

    // Started again, the server ends with the program.
    app.Click(IDC_START);
    EXPECT_TRUE(SvnList(nPort, "repo", &output)) << output;
    app.Click(IDC_EXIT);
    ExpectEnds(app);
    ExpectNoServerLeft(app, nPort);
    ExpectNoBoxes(app);
}

TEST_F(NormalModeTest, AServerDiesWithTheProgramWhenTheProgramIsKilled)
{
    RepositoryRoot root;
    const unsigned nPort = NextTestPort();
    StoreSetting(L"depotwarden", L"RepositoryPath", root.Path());
    StoreSetting(L"depotwarden", L"ListenPort", std::to_wstring(nPort));
    ExternalApp app;
    StartAndWait(app);
    app.Click(IDC_START);
    std::string output;
    ASSERT_TRUE(SvnList(nPort, "repo", &output)) << output;

    app.Kill();
    ExpectNoServerLeft(app, nPort);
    ExpectNoBoxes(app);
}

// The refusal names the port and the program that holds it, in full.
TEST_F(NormalModeTest, APortHeldByAnotherProgramIsRefusedWithItsOwnerNamed)
{
    RepositoryRoot root;
    const unsigned nPort = NextTestPort();
    LoopbackListener holder(nPort);
    ASSERT_TRUE(holder.Listening());
    StoreSetting(L"depotwarden", L"RepositoryPath", root.Path());
    StoreSetting(L"depotwarden", L"ListenPort", std::to_wstring(nPort));
    ExternalApp app;
    StartAndWait(app);

    app.Boxes().Queue(Answer::Press(IDOK));
    app.Click(IDC_START);
    auto shown = app.Boxes().Shown();
    ASSERT_EQ(shown.size(), 1u);
    // The system may or may not tell which process owns a listener.
    const std::wstring head = L"Port " + std::to_wstring(nPort) + L" is already in use by ";
    const std::wstring tail = L".\r\n\r\nChoose another port or stop that program.";
    const std::wstring named =
        head + L"e2e_tests.exe (process " + std::to_wstring(::GetCurrentProcessId()) + L")" + tail;
    const std::wstring unnamed = head + L"another program" + tail;
    EXPECT_TRUE(shown[0].text == named || shown[0].text == unnamed) << testing::PrintToString(shown[0].text);
    EXPECT_EQ(shown[0].caption, L"Error");
    EXPECT_EQ(shown[0].icon, 0u);
    EXPECT_EQ(shown[0].owner, app.Dialog());
    EXPECT_TRUE(app.Enabled(IDC_START));
    EXPECT_FALSE(app.Enabled(IDC_STOP));
    EXPECT_TRUE(app.ServerProcesses().empty()) << "no server may start on a taken port";
}

// Without svnserve.exe where the system finds it, Start asks for the file:
// a cancelled picker refuses the start, a picked file serves and is kept.
// Either no file was ever picked, or the one picked before has been removed.
class StartWithoutServerProgramTest : public ProgramTest {
protected:
    void ExpectStartAsksForTheServerProgram(bool bStoreRemovedPath);
};

void StartWithoutServerProgramTest::ExpectStartAsksForTheServerProgram(bool bStoreRemovedPath)
{
    RepositoryRoot root;
    StandinServer elsewhere;
    const unsigned nPort = NextTestPort();
    ExternalApp app(L"depotwarden.exe", false);
    StoreSetting(L"depotwarden", L"RepositoryPath", root.Path());
    StoreSetting(L"depotwarden", L"ListenPort", std::to_wstring(nPort));
    if (bStoreRemovedPath) StoreSetting(L"depotwarden", L"svnserve", app.ServerPath());
    StartAndWait(app);

    app.Boxes().Queue(Answer::Press(IDOK));
    app.Boxes().Queue(Answer::CancelIt());
    app.Boxes().Queue(Answer::Press(IDOK));
    app.Click(IDC_START);
    auto shown = app.Boxes().Shown();
    ASSERT_EQ(shown.size(), 3u) << (shown.empty() ? std::string("no box") : testing::PrintToString(Describe(shown[0])));
    EXPECT_EQ(static_cast<int>(shown[0].kind), static_cast<int>(ShownKind::MessageBox)) << Describe(shown[0]).c_str();
    EXPECT_EQ(shown[0].text, L"svnserve.exe file not found.");
    EXPECT_EQ(shown[0].caption, L"depotwarden");
    EXPECT_EQ(shown[0].icon, static_cast<UINT>(MB_ICONEXCLAMATION));
    EXPECT_EQ(static_cast<int>(shown[1].kind), static_cast<int>(ShownKind::FilePicker)) << Describe(shown[1]).c_str();
    EXPECT_EQ(shown[1].fileName, L"svnserve.exe");
    EXPECT_EQ(shown[1].fileTypes, L"svnserve.exe (*.exe)");
    EXPECT_EQ(static_cast<int>(shown[2].kind), static_cast<int>(ShownKind::MessageBox)) << Describe(shown[2]).c_str();
    EXPECT_EQ(shown[2].text, L"svnserve.exe file not found.");
    EXPECT_EQ(shown[2].caption, L"Error");
    EXPECT_EQ(shown[2].icon, 0u);
    EXPECT_EQ(shown[2].owner, app.Dialog());
    EXPECT_TRUE(app.Enabled(IDC_START));
    EXPECT_FALSE(PortAccepts(nPort));

    app.Boxes().ClearShown();
    app.Boxes().Queue(Answer::Press(IDOK));
    app.Boxes().Queue(Answer::Pick(elsewhere.ExePath()));
    app.Click(IDC_START);
    shown = app.Boxes().Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(static_cast<int>(shown[1].kind), static_cast<int>(ShownKind::FilePicker)) << Describe(shown[1]).c_str();
    std::string output;
    EXPECT_TRUE(SvnList(nPort, "repo", &output)) << output;
    std::wstring stored;
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, SettingsKeyPath(), L"svnserve", stored));
    EXPECT_EQ(stored, elsewhere.ExePath());

    app.Click(IDC_EXIT);
    ExpectEnds(app);
    EXPECT_TRUE(WaitUntil([&] { return !PortAccepts(nPort); }, kServerGoneTimeoutMs));
    EXPECT_TRUE(WaitUntil([&] { return ProcessesOfImage(elsewhere.ExePath()).empty(); }, kServerGoneTimeoutMs));
}

TEST_F(StartWithoutServerProgramTest, AsksForItWhenNoneWasPicked)
{
    ExpectStartAsksForTheServerProgram(false);
}

TEST_F(StartWithoutServerProgramTest, AsksForItWhenThePickedFileIsGone)
{
    ExpectStartAsksForTheServerProgram(true);
}
