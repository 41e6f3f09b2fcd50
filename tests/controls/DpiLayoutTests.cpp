// The main dialog with its web link, the About box, the new repository's
// dialog and the tray icon at 100, 125, 150 and 200 %. A program keeps the
// DPI it started with, so each scale runs in a copy of this program started
// after LogPixels was set. The templates are in dialog units, which follow
// the dialog font; what the program sizes itself (the link's font, the
// icons) must follow the DPI too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "DisplayDpi.h"
#include "controls/HyperLink.h"
#include "controls/SystemTray.h"
#include "resource.h"

using namespace testsupport;

namespace {

constexpr wchar_t kDpiVariable[] = L"DW_DPI_LAYOUT_CHILD";
// The file the copy makes once it has run its checks, so that a copy that
// ran nothing cannot pass.
constexpr wchar_t kDoneVariable[] = L"DW_DPI_LAYOUT_DONE";

// The DPI this copy was started to check at; 0 in the ordinary run.
UINT ChildDpi()
{
    const char* psz = std::getenv("DW_DPI_LAYOUT_CHILD");
    return psz != nullptr ? static_cast<UINT>(std::atoi(psz)) : 0;
}

INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

std::wstring TextOf(HWND hWnd)
{
    wchar_t text[256] = {};
    ::GetWindowTextW(hWnd, text, 256);
    return text;
}

std::wstring ClassOf(HWND hWnd)
{
    wchar_t name[64] = {};
    ::GetClassNameW(hWnd, name, 64);
    return name;
}

// A control's rectangle in its dialog's client coordinates.
RECT RectIn(HWND hDlg, HWND hWnd)
{
    RECT rc;
    ::GetWindowRect(hWnd, &rc);
    ::MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool Overlap(const RECT& a, const RECT& b)
{
    RECT r;
    return ::IntersectRect(&r, &a, &b) != FALSE;
}

// The extent of a single line in a font, "&" marking a mnemonic as in a caption.
SIZE TextExtent(HFONT hFont, const std::wstring& text)
{
    HDC hdc = ::GetDC(nullptr);
    HGDIOBJ hOld = ::SelectObject(hdc, hFont);
    RECT rc = {0, 0, 0, 0};
    ::DrawTextW(hdc, text.c_str(), -1, &rc, DT_CALCRECT | DT_SINGLELINE);
    ::SelectObject(hdc, hOld);
    ::ReleaseDC(nullptr, hdc);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

int CellHeight(HFONT hFont)
{
    HDC hdc = ::GetDC(nullptr);
    HGDIOBJ hOld = ::SelectObject(hdc, hFont);
    TEXTMETRICW tm = {};
    ::GetTextMetricsW(hdc, &tm);
    ::SelectObject(hdc, hOld);
    ::ReleaseDC(nullptr, hdc);
    return tm.tmHeight;
}

SIZE IconSize(HICON hIcon)
{
    ICONINFO info = {};
    SIZE size = {0, 0};
    if (hIcon == nullptr || !::GetIconInfo(hIcon, &info)) return size;
    BITMAP bm = {};
    ::GetObjectW(info.hbmMask, sizeof(bm), &bm);
    size.cx = bm.bmWidth;
    // Without a colour bitmap the mask holds both halves.
    size.cy = info.hbmColor != nullptr ? bm.bmHeight : bm.bmHeight / 2;
    if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    return size;
}

// Every control of a dialog inside its client area; no two controls on each
// other, except that a group box holds controls wholly inside its frame;
// each caption in the dialog's font within its control, with room for the
// parts the control draws beside it (the box of a check box or radio button,
// a button's edges, the gap before a group box's caption).
void ExpectLaidOut(HWND hDlg, UINT nDpi)
{
    RECT rcClient;
    ::GetClientRect(hDlg, &rcClient);
    const HFONT hFont = reinterpret_cast<HFONT>(::SendMessageW(hDlg, WM_GETFONT, 0, 0));
    ASSERT_NE(nullptr, hFont);
    const int nBox = ::MulDiv(16, static_cast<int>(nDpi), 96);    // a check box's square and gap
    const int nEdges = ::MulDiv(6, static_cast<int>(nDpi), 96);   // a button's frame and margin

    struct Control {
        HWND hWnd;
        RECT rc;
        bool bGroup;
        std::wstring text;
    };
    std::vector<Control> controls;
    for (HWND h = ::GetWindow(hDlg, GW_CHILD); h != nullptr; h = ::GetWindow(h, GW_HWNDNEXT)) {
        const LONG style = ::GetWindowLongW(h, GWL_STYLE);
        const bool bButton = ClassOf(h) == L"Button";
        const LONG type = style & BS_TYPEMASK;
        controls.push_back({h, RectIn(hDlg, h), bButton && type == BS_GROUPBOX, TextOf(h)});
    }
    ASSERT_FALSE(controls.empty());

    for (const Control& c : controls) {
        SCOPED_TRACE(testing::Message() << "control " << ::GetDlgCtrlID(c.hWnd) << " "
                                        << testing::PrintToString(c.text));
        EXPECT_TRUE(Inside(c.rc, rcClient)) << "outside the dialog";
        const int nWidth = c.rc.right - c.rc.left;
        const int nHeight = c.rc.bottom - c.rc.top;
        const LONG style = ::GetWindowLongW(c.hWnd, GWL_STYLE);
        const std::wstring cls = ClassOf(c.hWnd);
        if (cls == L"Edit") {
            EXPECT_LE(CellHeight(hFont), nHeight) << "the edit is lower than its text";
            continue;
        }
        if (c.text.empty() || (cls == L"Static" && (style & SS_TYPEMASK) == SS_ICON)) continue;
        const SIZE text = TextExtent(hFont, c.text);
        EXPECT_LE(text.cy, nHeight) << "the text is higher than its control";
        if (cls == L"Button") {
            const LONG type = style & BS_TYPEMASK;
            if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX || type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON) {
                EXPECT_LE(text.cx + nBox, nWidth) << "the caption is cut";
            } else if (type == BS_GROUPBOX) {
                EXPECT_LE(text.cx + nBox, nWidth) << "the caption is cut";
            } else {
                EXPECT_LE(text.cx + nEdges, nWidth) << "the caption is cut";
            }
        } else {
            EXPECT_LE(text.cx, nWidth) << "the text is cut";
        }
    }

    for (size_t i = 0; i < controls.size(); ++i) {
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const Control& a = controls[i];
            const Control& b = controls[j];
            SCOPED_TRACE(testing::Message() << "controls " << ::GetDlgCtrlID(a.hWnd) << " "
                                            << testing::PrintToString(a.text) << " and " << ::GetDlgCtrlID(b.hWnd)
                                            << " " << testing::PrintToString(b.text));
            if (a.bGroup != b.bGroup) {
                const RECT& group = a.bGroup ? a.rc : b.rc;
                const RECT& other = a.bGroup ? b.rc : a.rc;
                EXPECT_TRUE(Inside(other, group) || !Overlap(other, group)) << "across a group box's frame";
            } else if (!a.bGroup) {
                EXPECT_FALSE(Overlap(a.rc, b.rc)) << "one on the other";
            }
        }
    }
}

// The link on the main dialog: text as tall as the dialog's, all of it
// within the control, whose whole area takes the clicks.
void ExpectLinkFits(HWND hDlg)
{
    CHyperLink link;
    ASSERT_TRUE(link.SubclassDlgItem(IDC_HOMEPAGE, CWnd::FromHandle(hDlg)));
    const HFONT hDialogFont = reinterpret_cast<HFONT>(::SendMessageW(hDlg, WM_GETFONT, 0, 0));
    const int nLink = CellHeight(link.LinkFont());
    const int nDialog = CellHeight(hDialogFont);
    EXPECT_GE(nLink * 10, nDialog * 9) << "link " << nLink << " px, dialog text " << nDialog << " px";
    EXPECT_LE(nLink * 10, nDialog * 12) << "link " << nLink << " px, dialog text " << nDialog << " px";

    RECT rcClient;
    ::GetClientRect(link.m_hWnd, &rcClient);
    const std::wstring text = TextOf(link.m_hWnd);
    const SIZE extent = TextExtent(link.LinkFont(), text);
    // Drawn one pixel in and one below the centre, with the underline in the
    // row below the text: that row must still lie inside.
    EXPECT_LE(1 + extent.cx, rcClient.right) << "the text runs past the control";
    EXPECT_LE((rcClient.bottom - extent.cy) / 2 + 1 + extent.cy, rcClient.bottom - 1)
        << "the underline falls outside the control";

    RECT rcLink;
    ::GetWindowRect(link.m_hWnd, &rcLink);
    for (const POINT& pt : {POINT{rcLink.left + 1, rcLink.top + rcClient.bottom / 2},
                            POINT{rcLink.left + 1 + extent.cx / 2, rcLink.top + rcClient.bottom / 2},
                            POINT{rcLink.left + extent.cx, rcLink.top + rcClient.bottom / 2}}) {
        SCOPED_TRACE(testing::Message() << "point " << pt.x - rcLink.left << ", " << pt.y - rcLink.top);
        EXPECT_EQ(link.m_hWnd, ::WindowFromPoint(pt)) << "another window takes the click";
        EXPECT_EQ(HTCLIENT, ::SendMessageW(link.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y)));
    }
}

// Run in the copy started at the DPI: every check at that scale.
TEST(DpiLayoutTest, AtTheDpiOfThisStart)
{
    const UINT nDpi = ChildDpi();
    if (nDpi == 0) GTEST_SKIP() << "only run in a copy started at a DPI";
    ASSERT_EQ(nDpi, AfxGetWindowDpi(nullptr)) << "the start's DPI did not take";
    const HINSTANCE hInstance = ::GetModuleHandleW(nullptr);

    {
        SCOPED_TRACE("main dialog");
        HWND hDlg = ::CreateDialogParamW(hInstance, MAKEINTRESOURCEW(IDD_MAIN_DIALOG), nullptr, &PlainDialogProc, 0);
        ASSERT_NE(nullptr, hDlg);
        ExpectLaidOut(hDlg, nDpi);
        ExpectLinkFits(hDlg);
        ::DestroyWindow(hDlg);
    }
    {
        SCOPED_TRACE("About box");
        HWND hDlg = ::CreateDialogParamW(hInstance, MAKEINTRESOURCEW(IDD_ABOUTBOX), nullptr, &PlainDialogProc, 0);
        ASSERT_NE(nullptr, hDlg);
        ExpectLaidOut(hDlg, nDpi);
        // The picture at the large-icon size of this DPI, in a control of that size.
        HWND hIcon = nullptr;
        for (HWND h = ::GetWindow(hDlg, GW_CHILD); h != nullptr; h = ::GetWindow(h, GW_HWNDNEXT)) {
            if ((::GetWindowLongW(h, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) hIcon = h;
        }
        ASSERT_NE(nullptr, hIcon);
        const SIZE size = IconSize(reinterpret_cast<HICON>(::SendMessageW(hIcon, STM_GETICON, 0, 0)));
        EXPECT_EQ(::GetSystemMetrics(SM_CXICON), size.cx);
        EXPECT_EQ(::GetSystemMetrics(SM_CYICON), size.cy);
        RECT rc;
        ::GetClientRect(hIcon, &rc);
        EXPECT_GE(rc.right, size.cx);
        EXPECT_GE(rc.bottom, size.cy);
        ::DestroyWindow(hDlg);
    }
    {
        SCOPED_TRACE("new repository's dialog");
        HWND hDlg =
            ::CreateDialogParamW(hInstance, MAKEINTRESOURCEW(IDD_NEW_REPOSITORY), nullptr, &PlainDialogProc, 0);
        ASSERT_NE(nullptr, hDlg);
        ::SetDlgItemTextW(hDlg, IDC_NEWREPO_ROOT, L"C:\\Repositories");
        ExpectLaidOut(hDlg, nDpi);
        ::DestroyWindow(hDlg);
    }
    {
        SCOPED_TRACE("tray icon");
        CSystemTray tray;
        ASSERT_TRUE(tray.Create(nullptr, WM_USER + 10, L"Subversion Depotwarden", nullptr, IDR_TRAYMENU));
        for (UINT nId : {IDI_RUNNING_HICOLOR, IDI_STOPPED_HICOLOR, IDI_RUNNING_16COLOR, IDI_STOPPED_16COLOR}) {
            SCOPED_TRACE(testing::Message() << "icon " << nId);
            ASSERT_TRUE(tray.SetIcon(nId));
            const HICON hShown = tray.IconData().hIcon;
            const SIZE size = IconSize(hShown);
            EXPECT_EQ(::GetSystemMetrics(SM_CXSMICON), size.cx);
            EXPECT_EQ(::GetSystemMetrics(SM_CYSMICON), size.cy);
            // Setting it again loads nothing new: the same shared handle.
            ASSERT_TRUE(tray.SetIcon(nId));
            EXPECT_EQ(hShown, tray.IconData().hIcon);
        }
    }

    wchar_t done[MAX_PATH] = {};
    ASSERT_NE(0u, ::GetEnvironmentVariableW(kDoneVariable, done, MAX_PATH));
    HANDLE hDone = ::CreateFileW(done, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hDone);
    ::CloseHandle(hDone);
}

TEST(DpiLayoutTest, LaysOutAtEveryScale)
{
    if (ChildDpi() != 0) GTEST_SKIP() << "the copy runs one scale";
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring done = std::wstring(temp) + L"dw-dpi-layout-" + std::to_wstring(::GetCurrentProcessId());
    ASSERT_TRUE(::SetEnvironmentVariableW(kDoneVariable, done.c_str()));
    for (UINT nDpi : {96u, 120u, 144u, 192u}) {
        SCOPED_TRACE(testing::Message() << nDpi << " dpi (" << nDpi * 100 / 96 << " %)");
        ::DeleteFileW(done.c_str());
        EXPECT_EQ(0u, RunThisProgramAtDpi(nDpi, L"DpiLayoutTest.AtTheDpiOfThisStart", kDpiVariable));
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(done.c_str())) << "the copy did not get through";
    }
    ::DeleteFileW(done.c_str());
    ::SetEnvironmentVariableW(kDoneVariable, nullptr);
}

}  // namespace
