// The program as a person starts, hides, reopens and ends it: one copy per
// log-on, closing only hides into the tray, the tray icon brings the dialog
// back, and Exit ends the process.
#include <gtest/gtest.h>

#include <algorithm>

#include "GuiThread.h"
#include "ProgramFixture.h"
#include "WindowActions.h"
#include "resource.h"

using namespace testsupport;

class StartAndWindowTest : public ProgramTest {};

TEST_F(StartAndWindowTest, OneCopyShowsItsDialogAndTrayAndASecondCopyEndsAtOnce)
{
    ExternalApp app;
    StartAndWait(app);
    EXPECT_TRUE(app.DialogVisible());
    HWND hTray = app.TrayWindow();
    ASSERT_NE(hTray, nullptr) << "no tray window";
    EXPECT_FALSE(::IsWindowVisible(hTray));

    ChildProcess second = app.StartAnother();
    ASSERT_TRUE(second.Started());
    std::vector<std::wstring> secondWindows;
    bool bEnded = WaitUntil(
        [&] {
            for (HWND hWnd : TopLevelWindowsOf(second.Id())) {
                std::wstring name = ClassName(hWnd) + L" \"" + WindowText(hWnd) + L"\"";
                if (std::find(secondWindows.begin(), secondWindows.end(), name) == secondWindows.end()) {
                    secondWindows.push_back(name);
                }
            }
            return !second.Running();
        },
        10000);
    ASSERT_TRUE(bEnded) << "the second copy still runs";
    DWORD dwExitCode = 0xDEAD;
    second.WaitForExit(0, &dwExitCode);
    EXPECT_EQ(dwExitCode, 0u);
    for (const std::wstring& name : secondWindows) {
        ADD_FAILURE() << "the second copy made a window: " << testing::PrintToString(name);
    }

    // The first copy is untouched.
    EXPECT_TRUE(app.Running());
    EXPECT_TRUE(::IsWindow(app.Dialog()));
    EXPECT_TRUE(app.DialogVisible());
    EXPECT_EQ(app.TrayWindow(), hTray);
    ExpectNoBoxes(app);
}

namespace {

struct HideWay {
    const char* name;
    void (*act)(const ExternalApp& app);
};

const HideWay kHideWays[] = {
    {"Esc", [](const ExternalApp& app) { PressKey(app.Item(IDC_PORT), VK_ESCAPE); }},
    {"close box", [](const ExternalApp& app) { ::PostMessageW(app.Dialog(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
    {"Alt+F4", [](const ExternalApp& app) {
         ::PostMessageW(app.Dialog(), WM_SYSKEYDOWN, VK_F4, 0x20000001);
         ::PostMessageW(app.Dialog(), WM_SYSKEYUP, VK_F4, 0xE0000001);
     }},
    {"Hide button", [](const ExternalApp& app) { app.Click(IDC_HIDE); }},
};

// Opens the tray's pop-up menu (right button released over the icon).
HWND OpenTrayMenu(const ExternalApp& app)
{
    app.TrayNotify(WM_RBUTTONUP, true);
    return app.WaitForPopupMenu();
}

}  // namespace

TEST_F(StartAndWindowTest, ClosingOnlyHidesAndTheTrayIconShowsTheDialogAgain)
{
    ExternalApp app;
    StartAndWait(app);
    app.Type(IDC_PORT, L"3999");
    const HWND hTray = app.TrayWindow();
    ASSERT_NE(hTray, nullptr);

    bool bByMenu = false;
    for (const HideWay& way : kHideWays) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(app.DialogVisible());
        way.act(app);
        EXPECT_TRUE(WaitUntil([&] { return !app.DialogVisible(); }, 5000)) << "the dialog did not hide";
        ASSERT_TRUE(app.WaitUntilIdle());
        EXPECT_TRUE(app.Running()) << "hiding ended the program";
        EXPECT_EQ(app.TrayWindow(), hTray) << "the tray icon's window must stay";

        // Open again, by a double-click and by the menu in turn.
        if (bByMenu) {
            HWND hMenu = OpenTrayMenu(app);
            ASSERT_NE(hMenu, nullptr) << "no tray menu";
            PressKey(hMenu, VK_DOWN);
            PressKey(hMenu, VK_RETURN);
        } else {
            app.TrayNotify(WM_LBUTTONDBLCLK);
        }
        EXPECT_TRUE(WaitUntil([&] { return app.DialogVisible(); }, 5000))
            << "Open did not show the dialog (" << (bByMenu ? "menu" : "double-click") << ")";
        EXPECT_EQ(app.Text(IDC_PORT), L"3999") << "the dialog must come back as it was";
        bByMenu = !bByMenu;
    }
    EXPECT_TRUE(app.Running());
    ExpectNoBoxes(app);
}

namespace {

struct ExitWay {
    const char* name;
    bool bHideFirst;
    void (*act)(const ExternalApp& app);
};

void ExitFromTrayMenu(const ExternalApp& app)
{
    HWND hMenu = OpenTrayMenu(app);
    ASSERT_NE(hMenu, nullptr) << "no tray menu";
    // Exit is the last of Open, Open log, Copy address, New repository... and Exit.
    for (int i = 0; i < 5; ++i) PressKey(hMenu, VK_DOWN);
    PressKey(hMenu, VK_RETURN);
}

const ExitWay kExitWays[] = {
    {"Exit button", false, [](const ExternalApp& app) { app.Click(IDC_EXIT); }},
    {"tray menu, dialog hidden", true, &ExitFromTrayMenu},
    {"tray menu, dialog visible", false, &ExitFromTrayMenu},
};

}  // namespace

// Each way starts the same copy anew: a start after the previous copy has
// ended succeeds.
TEST_F(StartAndWindowTest, ExitFromTheButtonOrTheTrayMenuEndsTheProgram)
{
    ExternalApp app;
    for (const ExitWay& way : kExitWays) {
        SCOPED_TRACE(way.name);
        StartAndWait(app);
        ASSERT_TRUE(app.DialogVisible()) << "a new start after Exit must show the dialog";
        if (way.bHideFirst) {
            app.Click(IDC_HIDE);
            ASSERT_TRUE(WaitUntil([&] { return !app.DialogVisible(); }, 5000));
        }
        way.act(app);
        ExpectEnds(app);
        EXPECT_EQ(app.TrayWindow(), nullptr);
    }
    ExpectNoBoxes(app);
}
