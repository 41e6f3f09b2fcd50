// Autostart as Windows performs it at log-on: the program started by its
// command line with autostart on serves the repository without any click and
// hides into the tray; Exit leaves no server behind.
#include <gtest/gtest.h>

#include "GuiThread.h"
#include "ProgramFixture.h"
#include "Registry.h"
#include "StandinServer.h"
#include "resource.h"

using namespace testsupport;

class AutostartTest : public ProgramTest {};

TEST_F(AutostartTest, StartedWithAutostartOnItServesAtOnceAndHidesIntoTheTray)
{
    RepositoryRoot root;
    const unsigned nPort = NextTestPort();
    const std::wstring port = std::to_wstring(nPort);
    ExternalApp app;
    StoreSetting(L"depotwarden", L"RepositoryPath", root.Path());
    StoreSetting(L"depotwarden", L"ListenPort", port);
    StoreSettingInt(L"depotwarden", L"Autorun", 1);

    // Started the way the shell often does: the quoted path and a blank.
    StartAndWait(app, app.QuotedCommandLine() + L" ");

    std::string output;
    EXPECT_TRUE(SvnList(nPort, "repo", &output)) << output;
    EXPECT_TRUE(WaitUntil([&] { return !app.DialogVisible(); }, 5000)) << "the dialog must hide into the tray";
    EXPECT_NE(app.TrayWindow(), nullptr);
    EXPECT_TRUE(app.Running());
    EXPECT_TRUE(app.Checked(IDC_AUTORUN));
    EXPECT_TRUE(app.Checked(IDC_MODE_NORMAL));
    EXPECT_TRUE(app.Enabled(IDC_STOP));
    EXPECT_FALSE(app.Enabled(IDC_START));

    // The Run value names the program's file alone, quoted (not this start's
    // command line with its blank); the settings are as they were.
    std::wstring runValue;
    EXPECT_TRUE(ReadRegString(HKEY_LOCAL_MACHINE, kRunKeyPath, kRunValue, runValue));
    EXPECT_EQ(runValue, app.QuotedCommandLine());
    EXPECT_FALSE(RegValueExists(HKEY_CURRENT_USER, kRunKeyPath, kRunValue)) << "registered twice";
    std::wstring stored;
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, SettingsKeyPath(), L"ListenPort", stored));
    EXPECT_EQ(stored, port);
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, SettingsKeyPath(), L"RepositoryPath", stored));
    EXPECT_EQ(stored, root.Path());
    DWORD dwAutorun = 0;
    EXPECT_TRUE(ReadRegDword(HKEY_CURRENT_USER, SettingsKeyPath(), L"Autorun", dwAutorun));
    EXPECT_EQ(dwAutorun, 1u);

    // Exit from the tray menu: the server ends with the program.
    app.Command(ID_TRAY_EXIT);
    ExpectEnds(app);
    ExpectNoServerLeft(app, nPort);
    ExpectNoBoxes(app);
}
