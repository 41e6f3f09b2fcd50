// Hiding, showing and ending the main dialog, and the tray icon that brings
// it back: from the keyboard, the close box, the buttons and the tray menu.
#include <gtest/gtest.h>

#include "MainDialogFixture.h"
#include "WindowActions.h"
#include "resource.h"

using namespace testsupport;

class WindowCommandTest : public MainDialogTest {};

namespace {

// Ways of hiding the dialog, each as a person does it.
struct HideWay {
    const char* name;
    void (*act)(HWND hDlg);
};

const HideWay kHideWays[] = {
    {"Esc", [](HWND hDlg) { PressKey(::GetDlgItem(hDlg, IDC_REPOSITORY), VK_ESCAPE); }},
    {"close box", [](HWND hDlg) { ::PostMessageW(hDlg, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    {"Alt+F4", [](HWND hDlg) {
         ::PostMessageW(hDlg, WM_SYSKEYDOWN, VK_F4, 0x20000001);
         ::PostMessageW(hDlg, WM_SYSKEYUP, VK_F4, 0xE0000001);
     }},
    {"WM_CLOSE", [](HWND hDlg) { ::PostMessageW(hDlg, WM_CLOSE, 0, 0); }},
    {"Hide button", [](HWND hDlg) { Click(::GetDlgItem(hDlg, IDC_HIDE)); }},
};

}  // namespace

TEST_F(WindowCommandTest, EveryWayOfClosingOnlyHidesAndTheTrayBringsItBack)
{
    StartDialog();
    Type(IDC_PORT, L"3999");
    for (const HideWay& way : kHideWays) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(Visible());
        way.act(Dlg());
        // Closing goes through posted commands (WM_CLOSE posts IDCANCEL).
        EXPECT_TRUE(WaitUntil([this] { return !Visible(); }, 5000));
        EXPECT_TRUE(m_gui.Running()) << "the dialog must not end";
        EXPECT_TRUE(TrayIconAdded());

        // Hide again changes nothing; Open shows the dialog as it was.
        ::SendMessageW(Dlg(), WM_COMMAND, ID_TRAY_OPEN, 0);
        m_gui.Flush();
        EXPECT_TRUE(Visible());
        EXPECT_EQ(Text(IDC_PORT), L"3999");
    }
    EXPECT_TRUE(Shown().empty());
}

TEST_F(WindowCommandTest, HideTwiceAndOpenOnAVisibleDialogChangeNothing)
{
    StartDialog();
    ::SendMessageW(Dlg(), WM_COMMAND, ID_TRAY_OPEN, 0);
    EXPECT_TRUE(Visible());
    Click(IDC_HIDE);
    ::SendMessageW(Dlg(), WM_COMMAND, MAKEWPARAM(IDC_HIDE, BN_CLICKED), reinterpret_cast<LPARAM>(Item(IDC_HIDE)));
    EXPECT_FALSE(Visible());
    EXPECT_TRUE(m_gui.Running());
}

TEST_F(WindowCommandTest, DoubleClickOnTheTrayIconOpensTheDialog)
{
    StartDialog();
    Click(IDC_HIDE);
    ASSERT_FALSE(Visible());
    // Moves, single clicks and presses do nothing.
    for (UINT uMsg : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN}) {
        TrayNotify(uMsg);
        EXPECT_FALSE(Visible()) << uMsg;
    }
    // A callback for another icon id is not ours.
    TrayNotify(WM_LBUTTONDBLCLK, 77);
    EXPECT_FALSE(Visible());
    TrayNotify(WM_LBUTTONDBLCLK);
    EXPECT_TRUE(Visible());
}

TEST_F(WindowCommandTest, ExitButtonEndsTheDialog)
{
    StartDialog();
    Click(IDC_EXIT);
    EXPECT_TRUE(m_gui.Join(10000));
}

namespace {

BOOL CALLBACK FindMenuWindow(HWND h, LPARAM l)
{
    if (ClassName(h) == L"#32768" && ::IsWindowVisible(h)) {
        *reinterpret_cast<HWND*>(l) = h;
        return FALSE;
    }
    return TRUE;
}

// Finds the tray's pop-up menu window of the GUI thread.
HWND FindPopupMenu(DWORD dwThreadId)
{
    HWND hFound = nullptr;
    WaitUntil(
        [&] {
            ::EnumThreadWindows(dwThreadId, &FindMenuWindow, reinterpret_cast<LPARAM>(&hFound));
            return hFound != nullptr;
        },
        5000);
    return hFound;
}

}  // namespace

TEST_F(WindowCommandTest, TrayMenuShowsOpenInBoldAndExitEndsTheProgram)
{
    StartDialog();
    Click(IDC_HIDE);
    ::PostMessageW(TrayWindow(), WM_TRAYNOTIFY, 129, WM_RBUTTONUP);
    HWND hMenuWnd = FindPopupMenu(m_gui.ThreadId());
    ASSERT_NE(hMenuWnd, nullptr) << "no pop-up menu";
    HMENU hMenu = reinterpret_cast<HMENU>(::SendMessageW(hMenuWnd, MN_GETHMENU, 0, 0));
    ASSERT_NE(hMenu, nullptr);
    const struct {
        UINT nID;
        const wchar_t* pszText;
    } items[] = {{ID_TRAY_OPEN, L"&Open"},
                 {ID_TRAY_OPENLOG, L"Open &log"},
                 {ID_TRAY_COPYADDRESS, L"&Copy address"},
                 {ID_TRAY_NEWREPOSITORY, L"&New repository..."},
                 {ID_TRAY_USERS, L"&Users and access..."},
                 {ID_TRAY_BACKUPS, L"&Backups..."},
                 {ID_TRAY_LASTBACKUP, L"Last backup: none yet"},
                 {ID_TRAY_ALLOWFIREWALL, L"Allow through the &firewall"},
                 {ID_TRAY_EXIT, L"&Exit"}};
    const int nItems = static_cast<int>(sizeof(items) / sizeof(items[0]));
    ASSERT_EQ(::GetMenuItemCount(hMenu), nItems);
    for (int i = 0; i < nItems; ++i) {
        EXPECT_EQ(::GetMenuItemID(hMenu, i), items[i].nID);
        wchar_t text[32] = {};
        ::GetMenuStringW(hMenu, i, text, 32, MF_BYPOSITION);
        EXPECT_STREQ(text, items[i].pszText);
    }
    EXPECT_EQ(::GetMenuDefaultItem(hMenu, TRUE, 0), 0u) << "Open is the default (bold) item";

    // Choose Exit with the keyboard: up from the first item wraps to the
    // last, then Enter.
    PressKey(hMenuWnd, VK_UP);
    PressKey(hMenuWnd, VK_RETURN);
    EXPECT_TRUE(m_gui.Join(10000)) << "Exit from the tray menu must end the dialog";
}

TEST_F(WindowCommandTest, TrayMenuOpenShowsTheDialog)
{
    StartDialog();
    Click(IDC_HIDE);
    ::PostMessageW(TrayWindow(), WM_TRAYNOTIFY, 129, WM_RBUTTONUP);
    HWND hMenuWnd = FindPopupMenu(m_gui.ThreadId());
    ASSERT_NE(hMenuWnd, nullptr);
    PressKey(hMenuWnd, VK_DOWN);
    PressKey(hMenuWnd, VK_RETURN);
    EXPECT_TRUE(WaitUntil([this] { return Visible(); }, 5000));
    EXPECT_TRUE(m_gui.Running());
}
