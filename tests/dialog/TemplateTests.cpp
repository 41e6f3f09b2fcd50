// The main dialog and the About box as they come up: what the running windows
// add to their templates (whose every control the resource tests read from
// the program file): the window styles, the default button, the port's limit,
// the link's own drawing, the system menu's About item and the About box's icon.
#include <gtest/gtest.h>

#include "MainDialogFixture.h"
#include "WindowActions.h"
#include "resource.h"

using namespace testsupport;

namespace {

std::vector<HWND> ChildrenInOrder(HWND hParent)
{
    std::vector<HWND> children;
    for (HWND h = ::GetWindow(hParent, GW_CHILD); h != nullptr; h = ::GetWindow(h, GW_HWNDNEXT)) {
        children.push_back(h);
    }
    return children;
}

}  // namespace

class TemplateTest : public MainDialogTest {};

TEST_F(TemplateTest, MainDialogComesUpAsItsTemplateSays)
{
    StartDialog();
    EXPECT_EQ(WindowText(Dlg()), L"Depotwarden");
    DWORD dwStyle = static_cast<DWORD>(::GetWindowLongW(Dlg(), GWL_STYLE));
    EXPECT_EQ(dwStyle & 0x90C800C8u & ~static_cast<DWORD>(DS_SETFONT | DS_FIXEDSYS), 0x90C800C8u & ~static_cast<DWORD>(DS_SETFONT | DS_FIXEDSYS))
        << std::hex << dwStyle;
    EXPECT_EQ(dwStyle & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0u);
    EXPECT_TRUE(::GetWindowLongW(Dlg(), GWL_EXSTYLE) & WS_EX_APPWINDOW);
    ASSERT_EQ(ChildrenInOrder(Dlg()).size(), 15u);
    EXPECT_EQ(WindowText(Item(IDC_HOMEPAGE)), L"Depotwarden");
    // The link's own class makes it owner-drawn with notifications.
    const DWORD dwLinkStyle = static_cast<DWORD>(::GetWindowLongW(Item(IDC_HOMEPAGE), GWL_STYLE));
    EXPECT_EQ(dwLinkStyle & 0x1F, static_cast<DWORD>(SS_OWNERDRAW));
    EXPECT_TRUE(dwLinkStyle & SS_NOTIFY);

    // The default button is the folder picker's.
    EXPECT_EQ(LOWORD(::SendMessageW(Dlg(), DM_GETDEFID, 0, 0)), IDC_BROWSE);
    // The port field takes five characters at most.
    EXPECT_EQ(::SendMessageW(Item(IDC_PORT), EM_GETLIMITTEXT, 0, 0), 5);
}

TEST_F(TemplateTest, SystemMenuOpensTheAboutBox)
{
    StartDialog();
    HMENU hSysMenu = ::GetSystemMenu(Dlg(), FALSE);
    ASSERT_NE(hSysMenu, nullptr);
    int n = ::GetMenuItemCount(hSysMenu);
    ASSERT_GE(n, 2);
    EXPECT_EQ(::GetMenuItemID(hSysMenu, n - 1), static_cast<UINT>(IDM_ABOUTBOX));
    wchar_t text[64] = {};
    ::GetMenuStringW(hSysMenu, n - 1, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"&About depotwarden...");
    MENUITEMINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE;
    ::GetMenuItemInfoW(hSysMenu, n - 2, TRUE, &info);
    EXPECT_TRUE(info.fType & MFT_SEPARATOR);

    Expect(Answer::Press(IDOK));
    ::SendMessageW(Dlg(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    auto shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, L"About Depotwarden");
    EXPECT_EQ(shown[0].owner, Dlg());
    // The main dialog works again after the About box closed.
    EXPECT_TRUE(::IsWindowEnabled(Dlg()));
}

INT_PTR CALLBACK ClosingDlgProc(HWND hWnd, UINT message, WPARAM, LPARAM)
{
    if (message == WM_COMMAND) ::DestroyWindow(hWnd);
    return FALSE;
}

// The About box's own template, created alone: its icon is loaded.
TEST(AboutBoxTemplate, ShowsTheProgramIconAndItsTexts)
{
    GuiThread gui;
    std::atomic<HWND> hAbout{nullptr};
    gui.Start([&] {
        HRSRC hRes = ::FindResourceW(nullptr, MAKEINTRESOURCEW(IDD_ABOUTBOX), MAKEINTRESOURCEW(5));
        auto pTemplate = static_cast<LPCDLGTEMPLATEW>(::LockResource(::LoadResource(nullptr, hRes)));
        HWND h = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), pTemplate, nullptr, &ClosingDlgProc, 0);
        hAbout = h;
        MSG msg;
        while (::IsWindow(h) && ::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
    });
    ASSERT_TRUE(WaitUntil([&] { return hAbout.load() != nullptr; }, 10000));
    HWND h = hAbout;
    EXPECT_EQ(WindowText(h), L"About Depotwarden");
    DWORD dwStyle = static_cast<DWORD>(::GetWindowLongW(h, GWL_STYLE));
    EXPECT_EQ(dwStyle & WS_VISIBLE, 0u);
    EXPECT_EQ(dwStyle & (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME),
              static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME));
    EXPECT_EQ(::GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);

    std::vector<HWND> children = ChildrenInOrder(h);
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(::GetWindowLongW(children[0], GWL_STYLE) & 0x1F, SS_ICON);
    EXPECT_NE(::SendMessageW(children[0], STM_GETICON, 0, 0), 0);

    EXPECT_EQ(WindowText(children[1]), L"Depotwarden Version 1.1.2");
    EXPECT_FALSE(WindowText(children[2]).empty()) << "the legal notice names the maker";
    ::PostMessageW(h, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(gui.Join(10000));
}
