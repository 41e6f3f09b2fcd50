// The two dialog templates as the resource compiler wrote them into
// depotwarden.exe: the header with its font, and every control in template
// (and tab) order with identifier, class, caption, position, size and its
// exact style bits.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

#include "BuildSettings.h"
#include "ResourceReader.h"

namespace {

using restest::DialogItem;
using restest::DialogTemplateEx;

struct ControlRow {
    int nId;
    const wchar_t* pszClass;
    std::wstring title;   // the caption, unless titleOrdinal is set
    WORD nTitleOrdinal;   // an icon's resource id as the title
    short x, y, cx, cy;   // dialog units
    DWORD dwStyle;        // every bit; the extended style is 0 for all
};

struct DialogTable {
    const char* pszName;
    UINT nId;
    DWORD dwStyle;
    DWORD dwExStyle;
    short x, y, cx, cy;
    std::wstring caption;
    std::vector<ControlRow> controls;
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kPush = kChild | BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kGroupBox = kChild | BS_GROUPBOX;
constexpr DWORD kLabel = kChild | SS_LEFT | WS_GROUP;

// IDD_MAIN_DIALOG.
DialogTable MainDialogTable()
{
    constexpr DWORD kStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;
    static_assert(kStyle == 0x90C800C8, "main dialog style");
    return {"main dialog", 102, kStyle, WS_EX_APPWINDOW, 0, 0, 196, 108, L"Depotwarden",
            {
                {1003, L"Button", L"...", 0, 126, 19, 13, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},  // IDC_BROWSE
                {1005, L"Button", L"&Start", 0, 70, 87, 27, 14, kPush},                               // IDC_START
                {1002, L"Button", L"&Stop", 0, 100, 87, 27, 14, kPush},                               // IDC_STOP
                {1004, L"Edit", L"", 0, 13, 19, 108, 14,                                               // IDC_REPOSITORY
                 kChild | ES_LEFT | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
                {-1, L"Button", L"Subversion Repository Root", 0, 6, 6, 139, 35, kGroupBox},
                {1006, L"Button", L"Automatically &run program when you log on", 0, 13, 67, 172, 10,  // IDC_AUTORUN
                 kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
                {1007, L"Button", L"&Exit", 0, 130, 87, 27, 14, kPush},  // IDC_EXIT
                {1008, L"Button", L"&Hide", 0, 161, 87, 27, 14, kPush},  // IDC_HIDE
                {1009, L"Edit", L"", 0, 156, 19, 27, 14,                  // IDC_PORT
                 kChild | ES_LEFT | WS_TABSTOP | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL},
                {-1, L"Button", L"Port", 0, 150, 6, 39, 35, kGroupBox},
                {1010, L"Static", restest::Widen(DW_HOMEPAGE_CAPTION_RC), 0, 13, 88, 55, 12, kLabel},  // IDC_HOMEPAGE
                {-1, L"Button", L"Settings", 0, 6, 42, 183, 41, kGroupBox},
                {-1, L"Static", L"Run Mode", 0, 13, 54, 33, 8, kLabel},
                {1011, L"Button", L"Normal", 0, 73, 54, 38, 10, kChild | BS_AUTORADIOBUTTON},   // IDC_MODE_NORMAL
                {1012, L"Button", L"Service", 0, 141, 54, 39, 10, kChild | BS_AUTORADIOBUTTON},  // IDC_MODE_SERVICE
            }};
}

// IDD_ABOUTBOX.
DialogTable AboutBoxTable()
{
    constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;
    static_assert(kStyle == 0x80C800C8, "About box style");
    return {"About box", 100, kStyle, 0, 0, 0, 235, 55, L"About Depotwarden",
            {
                {-1, L"Static", L"", 128, 11, 17, 20, 20, kChild | SS_ICON},  // IDR_MAINFRAME
                {-1, L"Static", L"Depotwarden Version 1.1.2", 0, 40, 13, 119, 8, kLabel | SS_NOPREFIX},
                {-1, L"Static", restest::Widen(DW_COPYRIGHT_RC), 0, 40, 29, 160, 8, kLabel},
                {1, L"Button", L"OK", 0, 178, 7, 50, 16, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP},  // IDOK
            }};
}

std::string Hex(DWORD value)
{
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << std::setw(8) << std::setfill('0') << value;
    return s.str();
}

void ExpectControl(const DialogItem& item, const ControlRow& row)
{
    EXPECT_EQ(static_cast<int>(item.dwId), row.nId);
    // Class names are case-insensitive; for CONTROL statements windres writes
    // "BUTTON" where other compilers write the ordinal 0x0080.
    EXPECT_EQ(_wcsicmp(restest::ClassName(item.windowClass).c_str(), row.pszClass), 0)
        << "class " << restest::Describe(item.windowClass) << ", expected " << testing::PrintToString(row.pszClass);
    if (row.nTitleOrdinal != 0) {
        EXPECT_TRUE(item.title.bOrdinal) << "title " << restest::Describe(item.title);
        EXPECT_EQ(item.title.nOrdinal, row.nTitleOrdinal);
    } else {
        EXPECT_FALSE(item.title.bOrdinal) << "title " << restest::Describe(item.title);
        EXPECT_EQ(item.title.text, row.title);
    }
    EXPECT_EQ(item.x, row.x);
    EXPECT_EQ(item.y, row.y);
    EXPECT_EQ(item.cx, row.cx);
    EXPECT_EQ(item.cy, row.cy);
    EXPECT_EQ(Hex(item.dwStyle), Hex(row.dwStyle));
    EXPECT_EQ(Hex(item.dwExStyle), Hex(0));
    EXPECT_EQ(item.dwHelpId, 0u);
    EXPECT_EQ(item.cbExtra, 0u);
}

class DialogResourceTest : public testing::TestWithParam<DialogTable (*)()> {};

TEST_P(DialogResourceTest, TemplateHasTheLayoutStylesAndTextsOfTheTable)
{
    const DialogTable table = GetParam()();
    std::vector<BYTE> bytes = restest::ProgramModule().Bytes(RT_DIALOG, MAKEINTRESOURCEW(table.nId));
    ASSERT_FALSE(bytes.empty()) << "no dialog " << table.nId << " in depotwarden.exe";
    DialogTemplateEx dialog;
    std::string error;
    ASSERT_TRUE(restest::ParseDialogTemplateEx(bytes, &dialog, &error)) << error;

    EXPECT_EQ(Hex(dialog.dwStyle), Hex(table.dwStyle));
    EXPECT_EQ(Hex(dialog.dwExStyle), Hex(table.dwExStyle));
    EXPECT_EQ(dialog.dwHelpId, 0u);
    EXPECT_EQ(dialog.x, table.x);
    EXPECT_EQ(dialog.y, table.y);
    EXPECT_EQ(dialog.cx, table.cx);
    EXPECT_EQ(dialog.cy, table.cy);
    EXPECT_TRUE(!dialog.menu.bOrdinal && dialog.menu.text.empty()) << "menu " << restest::Describe(dialog.menu);
    EXPECT_TRUE(!dialog.windowClass.bOrdinal && dialog.windowClass.text.empty())
        << "class " << restest::Describe(dialog.windowClass);
    EXPECT_EQ(dialog.caption, table.caption);
    // "MS Shell Dlg", 8 points, normal weight, not italic, DEFAULT_CHARSET.
    EXPECT_EQ(dialog.typeface, L"MS Shell Dlg");
    EXPECT_EQ(dialog.wPointSize, 8u);
    EXPECT_EQ(dialog.wWeight, FW_NORMAL);
    EXPECT_EQ(dialog.bItalic, 0u);
    EXPECT_EQ(dialog.bCharSet, DEFAULT_CHARSET);

    ASSERT_EQ(dialog.items.size(), table.controls.size());
    for (size_t i = 0; i < table.controls.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "control #" << (i + 1) << " (expected id " << table.controls[i].nId << ")");
        ExpectControl(dialog.items[i], table.controls[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Templates, DialogResourceTest, testing::Values(&MainDialogTable, &AboutBoxTable),
                         [](const testing::TestParamInfo<DialogTable (*)()>& info) {
                             return std::string(info.param == &MainDialogTable ? "MainDialog" : "AboutBox");
                         });

}  // namespace
