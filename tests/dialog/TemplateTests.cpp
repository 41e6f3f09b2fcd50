// The main dialog and the About box as they come up: every control of the
// templates with its identifier, class, styles, position and text, in tab order.
#include <gtest/gtest.h>

#include "MainDialogFixture.h"
#include "WindowActions.h"
#include "resource.h"

using namespace testsupport;

namespace {

// Columns: identifier, window class, caption, position and size in dialog
// units, the style bits that must be set (beyond WS_CHILD | WS_VISIBLE),
// and the bits that must be clear.
struct ControlRow {
    int nID;
    const wchar_t* pszClass;
    const wchar_t* pszText;
    RECT dlu;  // left, top, width, height
    DWORD dwStyleSet;
    DWORD dwStyleClear;
};

// Styles the dialog manager changes at run time (an edit's border becomes a
// client edge; a checked radio button gets a tab stop) are left to the
// resource test, which reads the template itself.
const ControlRow kMainControls[] = {
    {IDC_BROWSE, L"Button", L"...", {126, 19, 13, 14}, BS_DEFPUSHBUTTON | WS_TABSTOP, WS_DISABLED | WS_GROUP},
    {IDC_START, L"Button", L"&Start", {70, 87, 27, 14}, BS_PUSHBUTTON | WS_TABSTOP, WS_DISABLED | WS_GROUP},
    {IDC_STOP, L"Button", L"&Stop", {100, 87, 27, 14}, BS_PUSHBUTTON | WS_TABSTOP, WS_GROUP},
    {IDC_REPOSITORY, L"Edit", L"", {13, 19, 108, 14}, WS_TABSTOP | ES_AUTOHSCROLL, WS_DISABLED | ES_NUMBER},
    {-1, L"Button", L"Subversion Repository Root", {6, 6, 139, 35}, BS_GROUPBOX, WS_DISABLED | WS_TABSTOP},
    {IDC_AUTORUN, L"Button", L"Automatically &run program when you log on", {13, 67, 172, 10},
     BS_AUTOCHECKBOX | WS_TABSTOP, WS_DISABLED},
    {IDC_EXIT, L"Button", L"&Exit", {130, 87, 27, 14}, BS_PUSHBUTTON | WS_TABSTOP, WS_DISABLED},
    {IDC_HIDE, L"Button", L"&Hide", {161, 87, 27, 14}, BS_PUSHBUTTON | WS_TABSTOP, WS_DISABLED},
    {IDC_PORT, L"Edit", L"", {156, 19, 27, 14}, WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL, WS_DISABLED},
    {-1, L"Button", L"Port", {150, 6, 39, 35}, BS_GROUPBOX, WS_DISABLED | WS_TABSTOP},
    // The link's own class makes it owner-drawn with notifications.
    {IDC_HOMEPAGE, L"Static", nullptr, {13, 89, 47, 8}, WS_GROUP | SS_OWNERDRAW | SS_NOTIFY, WS_DISABLED | WS_TABSTOP},
    {-1, L"Button", L"Settings", {6, 42, 183, 41}, BS_GROUPBOX, WS_DISABLED | WS_TABSTOP},
    {-1, L"Static", L"Run Mode", {13, 54, 33, 8}, WS_GROUP | SS_LEFT, WS_DISABLED | WS_TABSTOP},
    {IDC_MODE_NORMAL, L"Button", L"Normal", {73, 54, 38, 10}, BS_AUTORADIOBUTTON, WS_DISABLED | WS_GROUP},
    {IDC_MODE_SERVICE, L"Button", L"Service", {141, 54, 39, 10}, BS_AUTORADIOBUTTON, WS_DISABLED | WS_GROUP | WS_TABSTOP},
};

// The dialog manager converts position and size from dialog units separately.
void ExpectGeometry(HWND hDlg, HWND h, const RECT& dlu)
{
    RECT origin = {dlu.left, dlu.top, 0, 0};
    RECT size = {0, 0, dlu.right, dlu.bottom};
    ::MapDialogRect(hDlg, &origin);
    ::MapDialogRect(hDlg, &size);
    RECT actual;
    ::GetWindowRect(h, &actual);
    ::MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(actual.left, origin.left);
    EXPECT_EQ(actual.top, origin.top);
    EXPECT_EQ(actual.right - actual.left, size.right);
    EXPECT_EQ(actual.bottom - actual.top, size.bottom);
}

std::vector<HWND> ChildrenInOrder(HWND hParent)
{
    std::vector<HWND> children;
    for (HWND h = ::GetWindow(hParent, GW_CHILD); h != nullptr; h = ::GetWindow(h, GW_HWNDNEXT)) {
        children.push_back(h);
    }
    return children;
}

void ExpectControls(HWND hDlg, const ControlRow* rows, size_t nRows)
{
    std::vector<HWND> children = ChildrenInOrder(hDlg);
    ASSERT_EQ(children.size(), nRows);
    for (size_t i = 0; i < nRows; ++i) {
        const ControlRow& row = rows[i];
        HWND h = children[i];
        SCOPED_TRACE(testing::Message() << "control #" << (i + 1) << " id " << row.nID);
        int nActualId = ::GetDlgCtrlID(h);
        EXPECT_EQ(nActualId == 0xFFFF ? -1 : nActualId, row.nID);
        EXPECT_EQ(ClassName(h), row.pszClass);
        if (row.pszText != nullptr) {
            EXPECT_EQ(WindowText(h), row.pszText);
        }
        DWORD dwStyle = static_cast<DWORD>(::GetWindowLongW(h, GWL_STYLE));
        EXPECT_EQ(dwStyle & (WS_CHILD | WS_VISIBLE), static_cast<DWORD>(WS_CHILD | WS_VISIBLE));
        // Button and static kinds are values in the low bits, not flags.
        DWORD dwKindMask = (row.pszClass == std::wstring(L"Button")) ? 0x0F : (row.pszClass == std::wstring(L"Static")) ? 0x1F : 0;
        EXPECT_EQ(dwStyle & dwKindMask, row.dwStyleSet & dwKindMask) << std::hex << dwStyle;
        EXPECT_EQ(dwStyle & row.dwStyleSet & ~dwKindMask, row.dwStyleSet & ~dwKindMask) << std::hex << dwStyle;
        EXPECT_EQ(dwStyle & row.dwStyleClear & ~dwKindMask, 0u) << std::hex << dwStyle;

        ExpectGeometry(hDlg, h, row.dlu);
    }
}

}  // namespace

class TemplateTest : public MainDialogTest {};

TEST_F(TemplateTest, MainDialogHasEveryControlOfItsTemplateInTabOrder)
{
    StartDialog();
    EXPECT_EQ(WindowText(Dlg()), L"Depotwarden");
    DWORD dwStyle = static_cast<DWORD>(::GetWindowLongW(Dlg(), GWL_STYLE));
    EXPECT_EQ(dwStyle & 0x90C800C8u & ~static_cast<DWORD>(DS_SETFONT | DS_FIXEDSYS), 0x90C800C8u & ~static_cast<DWORD>(DS_SETFONT | DS_FIXEDSYS))
        << std::hex << dwStyle;
    EXPECT_EQ(dwStyle & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0u);
    EXPECT_TRUE(::GetWindowLongW(Dlg(), GWL_EXSTYLE) & WS_EX_APPWINDOW);
    ExpectControls(Dlg(), kMainControls, sizeof(kMainControls) / sizeof(kMainControls[0]));
    EXPECT_EQ(WindowText(Item(IDC_HOMEPAGE)), L"Depotwarden");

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

// The About box's own template, created alone.
TEST(AboutBoxTemplate, HasIconTextsAndOkButton)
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
    // The icon static sizes itself to the icon, so only its kind and origin are checked.
    EXPECT_EQ(::GetWindowLongW(children[0], GWL_STYLE) & 0x1F, SS_ICON);
    EXPECT_NE(::SendMessageW(children[0], STM_GETICON, 0, 0), 0);
    RECT expected = {11, 17, 31, 37};
    ::MapDialogRect(h, &expected);
    RECT actual;
    ::GetWindowRect(children[0], &actual);
    ::MapWindowPoints(nullptr, h, reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);

    const ControlRow rows[] = {
        {-1, L"Static", L"Depotwarden Version 1.1.2", {40, 13, 119, 8}, SS_LEFT | SS_NOPREFIX | WS_GROUP, WS_TABSTOP},
        {-1, L"Static", nullptr, {40, 29, 160, 8}, SS_LEFT | WS_GROUP, WS_TABSTOP},
        {IDOK, L"Button", L"OK", {178, 7, 50, 16}, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, WS_DISABLED},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "control #" << (i + 2));
        HWND c = children[i + 1];
        int nActualId = ::GetDlgCtrlID(c);
        EXPECT_EQ(nActualId == 0xFFFF ? -1 : nActualId, rows[i].nID);
        EXPECT_EQ(ClassName(c), rows[i].pszClass);
        if (rows[i].pszText != nullptr) {
            EXPECT_EQ(WindowText(c), rows[i].pszText);
        }
        DWORD dw = static_cast<DWORD>(::GetWindowLongW(c, GWL_STYLE));
        DWORD kind = rows[i].pszClass == std::wstring(L"Button") ? 0x0F : 0x1F;
        EXPECT_EQ(dw & kind, rows[i].dwStyleSet & kind);
        EXPECT_EQ(dw & rows[i].dwStyleSet & ~kind, rows[i].dwStyleSet & ~kind);
        ExpectGeometry(h, c, rows[i].dlu);
    }
    EXPECT_FALSE(WindowText(children[2]).empty()) << "the legal notice names the maker";
    ::PostMessageW(h, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(gui.Join(10000));
}
