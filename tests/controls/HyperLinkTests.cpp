#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "DibPicture.h"
#include "controls/HyperLink.h"

namespace {

constexpr int kLinkId = 1010;
constexpr COLORREF kLinkColour = RGB(51, 102, 153);
const wchar_t kURL[] = L"https://depotwarden.org/";

struct Command {
    WORD id;
    WORD code;
    LPARAM lParam;
};

struct ShellCall {
    HWND hWnd;
    std::wstring verb;
    std::wstring file;
    bool noParameters;
    bool noDirectory;
    INT nShowCmd;
};

std::vector<Command> g_commands;
std::vector<ShellCall> g_shellCalls;

HINSTANCE WINAPI RecordShellExecute(HWND hWnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                                    LPCWSTR directory, INT nShowCmd)
{
    g_shellCalls.push_back({hWnd, verb ? verb : L"(null)", file ? file : L"(null)", parameters == nullptr,
                            directory == nullptr, nShowCmd});
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(33));
}

// The windows behind the link have a background unlike the button face, so
// that only the link's own fill can give its area that colour.
HBRUSH BehindBrush()
{
    static HBRUSH s_hBrush = ::CreateSolidBrush(RGB(255, 0, 255));
    return s_hBrush;
}

INT_PTR CALLBACK ParentDialogProc(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_CTLCOLORDLG) return reinterpret_cast<INT_PTR>(BehindBrush());
    if (message == WM_COMMAND) {
        g_commands.push_back({LOWORD(wParam), HIWORD(wParam), lParam});
        return TRUE;
    }
    return FALSE;
}

// The dialogs of the tests are children of one visible top-level window that
// lives until the program ends: under Xvfb without a window manager, Wine
// waits two seconds for each visible top-level window it hides or destroys.
HWND HostWindow()
{
    static HWND s_hHost = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hbrBackground = BehindBrush();
        wc.lpszClassName = L"DepotwardenLinkTestHost";
        ::RegisterClassW(&wc);
        return ::CreateWindowExW(0, wc.lpszClassName, L"Link test", WS_POPUP | WS_VISIBLE, 100, 100, 400, 200,
                                 nullptr, nullptr, wc.hInstance, nullptr);
    }();
    return s_hHost;
}

// A dialog template built in memory: one left-aligned static, as the main
// dialog's template has it.
class DialogTemplate {
public:
    DialogTemplate()
    {
        Dword(WS_CHILD | WS_VISIBLE | DS_CONTROL);   // style, no DS_SETFONT
        Dword(0);                                    // extended style
        Word(1);                                     // one item
        Word(0); Word(0); Word(120); Word(40);        // x, y, cx, cy
        Word(0);                                     // no menu
        Word(0);                                     // standard class
        Text(L"Link test");
        Align();
        Dword(WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT);
        Dword(0);
        Word(10); Word(10); Word(80); Word(12);
        Word(kLinkId);
        Word(0xFFFF); Word(0x0082);                  // the static class
        Text(L"Depotwarden");
        Word(0);                                     // no creation data
    }
    LPCDLGTEMPLATEW Get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(m_words.data()); }

private:
    void Word(WORD w) { m_words.push_back(w); }
    void Dword(DWORD d) { Word(LOWORD(d)); Word(HIWORD(d)); }
    void Text(const wchar_t* s) { do Word(static_cast<WORD>(*s)); while (*s++ != L'\0'); }
    void Align() { if (m_words.size() % 2 != 0) Word(0); }

    std::vector<WORD> m_words;
};

class HyperLinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_commands.clear();
        g_shellCalls.clear();
        m_pfnShellExecute = CHyperLink::s_pfnShellExecute;
        CHyperLink::s_pfnShellExecute = &RecordShellExecute;

        DialogTemplate tmpl;
        m_hDlg = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), tmpl.Get(), HostWindow(),
                                              &ParentDialogProc, 0);
        ASSERT_NE(nullptr, m_hDlg);
        // As DDX_Control attaches a dialog's control member.
        ASSERT_TRUE(m_link.SubclassDlgItem(kLinkId, CWnd::FromHandle(m_hDlg)));
    }

    void TearDown() override
    {
        if (m_hDlg != nullptr) ::DestroyWindow(m_hDlg);
        CHyperLink::s_pfnShellExecute = m_pfnShellExecute;
    }

    void Send(UINT message, WPARAM flags = 0) { ::SendMessageW(m_link.m_hWnd, message, flags, MAKELPARAM(5, 5)); }

    CString TipText()
    {
        CString text;
        EXPECT_TRUE(m_link.ToolTip().GetText(text, &m_link));
        return text;
    }

    HWND m_hDlg = nullptr;
    CHyperLink m_link;
    CHyperLink::ShellExecuteProc m_pfnShellExecute = nullptr;
};

TEST_F(HyperLinkTest, AttachingMakesAnOwnerDrawnStaticThatNotifies)
{
    EXPECT_EQ(static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_GROUP | SS_OWNERDRAW | SS_NOTIFY),
              static_cast<DWORD>(::GetWindowLongW(m_link.m_hWnd, GWL_STYLE)));
    EXPECT_STREQ("CHyperLink", m_link.GetRuntimeClass()->m_lpszClassName);
    EXPECT_TRUE(m_link.IsKindOf(RUNTIME_CLASS(CStatic)));
}

TEST_F(HyperLinkTest, TooltipShowsTheAddress)
{
    HWND hTip = m_link.ToolTip().GetSafeHwnd();
    ASSERT_TRUE(::IsWindow(hTip));
    wchar_t className[64] = {};
    ::GetClassNameW(hTip, className, 64);
    EXPECT_STREQ(TOOLTIPS_CLASSW, className);
    EXPECT_EQ(1, static_cast<int>(::SendMessageW(hTip, TTM_GETTOOLCOUNT, 0, 0)));

    // The one tool is the link window, owned by the dialog.
    TOOLINFOW ti = {};
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    ASSERT_TRUE(::SendMessageW(hTip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&ti)));
    EXPECT_EQ(m_hDlg, ti.hwnd);
    EXPECT_EQ(reinterpret_cast<UINT_PTR>(m_link.m_hWnd), ti.uId);
    EXPECT_NE(0u, ti.uFlags & TTF_IDISHWND);
    EXPECT_TRUE(TipText().IsEmpty());

    std::wstring url = kURL;
    m_link.SetURL(url.c_str());
    url[0] = L'X';  // the link keeps a copy of its own
    EXPECT_STREQ(kURL, m_link.GetURL());
    EXPECT_EQ(CString(kURL), TipText());
}

struct TipLengthCase {
    const char* name;
    size_t length;
    bool taken;
};

// Names the case in test listings.
void PrintTo(const TipLengthCase& c, std::ostream* os) { *os << c.name; }

class HyperLinkTipLengthTest : public HyperLinkTest, public testing::WithParamInterface<TipLengthCase> {};

TEST_P(HyperLinkTipLengthTest, TooltipTakesAddressesUpToItsLimit)
{
    const TipLengthCase& c = GetParam();
    m_link.SetURL(kURL);
    const std::wstring url = L"https://depotwarden.org/" + std::wstring(c.length - 24, L'a');

    m_link.SetURL(url.c_str());

    EXPECT_EQ(url, std::wstring(m_link.GetURL()));
    const std::wstring tip = TipText().Str();
    if (c.taken) {
        // Wine's tooltip gives out at most 1023 characters of a text (1024
        // with the NUL), so the whole address cannot be read back there.
        EXPECT_GE(tip.size(), 1023u);
        EXPECT_EQ(url.substr(0, tip.size()), tip);
    } else {
        EXPECT_EQ(std::wstring(kURL), tip);
    }
}

const TipLengthCase kTipLengthCases[] = {
    {"AtLimit", 1024, true},
    {"OverLimit", 1025, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, HyperLinkTipLengthTest, testing::ValuesIn(kTipLengthCases),
                         [](const testing::TestParamInfo<TipLengthCase>& info) { return std::string(info.param.name); });

struct HoverCase {
    const char* name;
    WPARAM flags;
    bool pressed;
};

// Names the case in test listings.
void PrintTo(const HoverCase& c, std::ostream* os) { *os << c.name; }

class HyperLinkHoverTest : public HyperLinkTest, public testing::WithParamInterface<HoverCase> {};

TEST_P(HyperLinkHoverTest, EnteringHoversAndLeavingRestores)
{
    const HoverCase& c = GetParam();
    HCURSOR hHand = ::LoadCursorW(nullptr, IDC_HAND);
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));

    Send(WM_MOUSEMOVE, c.flags);
    EXPECT_TRUE(m_link.IsHovering());
    EXPECT_EQ(c.pressed, m_link.IsPressed() != FALSE);
    EXPECT_EQ(hHand, ::GetCursor());

    // Further moves over the link keep the look that entering gave. Between
    // moves the static's own cursor handling sets some other cursor; leaving
    // restores the one that was current before the last move.
    HCURSOR hBeam = ::LoadCursorW(nullptr, IDC_IBEAM);
    ::SetCursor(hBeam);
    Send(WM_MOUSEMOVE, c.flags ^ MK_LBUTTON);
    EXPECT_TRUE(m_link.IsHovering());
    EXPECT_EQ(c.pressed, m_link.IsPressed() != FALSE);
    EXPECT_EQ(hHand, ::GetCursor());

    Send(WM_MOUSELEAVE);
    EXPECT_FALSE(m_link.IsHovering());
    EXPECT_FALSE(m_link.IsPressed());
    EXPECT_EQ(hBeam, ::GetCursor());
}

const HoverCase kHoverCases[] = {
    {"ButtonUp", 0, false},
    {"ButtonHeld", MK_LBUTTON, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, HyperLinkHoverTest, testing::ValuesIn(kHoverCases),
                         [](const testing::TestParamInfo<HoverCase>& info) { return std::string(info.param.name); });

TEST_F(HyperLinkTest, ClickOpensTheAddressAndNotifiesTheParent)
{
    m_link.SetURL(kURL);

    Send(WM_LBUTTONDOWN, MK_LBUTTON);
    EXPECT_TRUE(m_link.IsPressed());
    EXPECT_TRUE(g_shellCalls.empty());
    EXPECT_TRUE(g_commands.empty());

    Send(WM_LBUTTONUP);
    EXPECT_FALSE(m_link.IsPressed());
    ASSERT_EQ(1u, g_shellCalls.size());
    const ShellCall& call = g_shellCalls[0];
    EXPECT_EQ(nullptr, call.hWnd);
    EXPECT_EQ(L"open", call.verb);
    EXPECT_EQ(kURL, call.file);
    EXPECT_TRUE(call.noParameters);
    EXPECT_TRUE(call.noDirectory);
    EXPECT_EQ(SW_SHOWDEFAULT, call.nShowCmd);

    ASSERT_EQ(1u, g_commands.size());
    EXPECT_EQ(kLinkId, g_commands[0].id);
    EXPECT_EQ(STN_CLICKED, g_commands[0].code);
    EXPECT_EQ(reinterpret_cast<LPARAM>(m_link.m_hWnd), g_commands[0].lParam);
}

TEST_F(HyperLinkTest, ClickWithoutAddressStillNotifies)
{
    Send(WM_LBUTTONUP);
    EXPECT_TRUE(g_shellCalls.empty());
    ASSERT_EQ(1u, g_commands.size());
    EXPECT_EQ(STN_CLICKED, g_commands[0].code);
}

TEST_F(HyperLinkTest, DoubleClickOpensTwice)
{
    m_link.SetURL(kURL);

    Send(WM_LBUTTONDOWN, MK_LBUTTON);
    Send(WM_LBUTTONUP);
    Send(WM_LBUTTONDBLCLK, MK_LBUTTON);
    EXPECT_TRUE(m_link.IsPressed());
    Send(WM_LBUTTONUP);
    EXPECT_FALSE(m_link.IsPressed());

    EXPECT_EQ(2u, g_shellCalls.size());
    std::vector<WORD> codes;
    for (const Command& command : g_commands) {
        EXPECT_EQ(kLinkId, command.id);
        codes.push_back(command.code);
    }
    EXPECT_EQ((std::vector<WORD>{STN_CLICKED, STN_DBLCLK, STN_CLICKED}), codes);
}

// The client area as painted on screen, read back into a 32-bit top-down DIB.
class ClientPixels {
public:
    explicit ClientPixels(HWND hWnd)
    {
        RECT rc;
        ::GetClientRect(hWnd, &rc);
        m_width = rc.right;
        m_height = rc.bottom;
        testsupport::DibPicture picture(m_width, m_height);
        HDC hdcWindow = ::GetDC(hWnd);
        ::BitBlt(picture.DC(), 0, 0, m_width, m_height, hdcWindow, 0, 0, SRCCOPY);
        ::ReleaseDC(hWnd, hdcWindow);
        m_pixels = picture.Pixels();
    }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    COLORREF At(int x, int y) const
    {
        DWORD bgr = m_pixels[static_cast<size_t>(y * m_width + x)];
        return RGB(GetBValue(bgr), GetGValue(bgr), GetRValue(bgr));
    }
    int CountInRow(int y, int xFirst, int xEnd, COLORREF colour) const
    {
        int n = 0;
        for (int x = xFirst; x < xEnd; ++x) n += At(x, y) == colour ? 1 : 0;
        return n;
    }
    int CountInRows(int yFirst, int yEnd, COLORREF colour) const
    {
        int n = 0;
        for (int y = yFirst; y < yEnd; ++y) n += CountInRow(y, 0, m_width, colour);
        return n;
    }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<DWORD> m_pixels;
};

// The extent of the link's text in the link's own font.
SIZE LinkTextExtent(HFONT hFont, const wchar_t* text)
{
    HDC hdc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ hOld = ::SelectObject(hdc, hFont);
    SIZE size = {0, 0};
    ::GetTextExtentPoint32W(hdc, text, static_cast<int>(wcslen(text)), &size);
    ::SelectObject(hdc, hOld);
    ::DeleteDC(hdc);
    return size;
}

struct PaintCase {
    const char* name;
    bool hover;
    WPARAM flags;
};

// Names the case in test listings.
void PrintTo(const PaintCase& c, std::ostream* os) { *os << c.name; }

class HyperLinkPaintTest : public HyperLinkTest, public testing::WithParamInterface<PaintCase> {};

TEST_P(HyperLinkPaintTest, TextInLinkColourUnderlinedOnlyWhileHovering)
{
    const PaintCase& c = GetParam();
    RECT rcLink;
    ::GetWindowRect(m_link.m_hWnd, &rcLink);
    // The real pointer goes where the hover is, so that the leave tracking
    // does not end it behind the test's back.
    if (c.hover) {
        ::SetCursorPos(rcLink.left + 5, rcLink.top + 5);
        Send(WM_MOUSEMOVE, c.flags);
        ASSERT_TRUE(m_link.IsHovering());
    } else {
        ::SetCursorPos(rcLink.right + 200, rcLink.bottom + 200);
    }
    ::RedrawWindow(m_link.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);

    const ClientPixels pixels(m_link.m_hWnd);
    const SIZE text = LinkTextExtent(m_link.LinkFont(), L"Depotwarden");
    const int y = (pixels.Height() - text.cy) / 2 + 1;
    ASSERT_LE(y + text.cy, pixels.Height() - 1) << "the underline row must lie inside the control";
    const COLORREF background = ::GetSysColor(COLOR_BTNFACE);

    EXPECT_EQ(background, pixels.At(pixels.Width() - 1, 0));
    EXPECT_GT(pixels.CountInRows(y, y + text.cy, kLinkColour), 0) << "no pixel of the text in the link colour";
    EXPECT_EQ(0, pixels.CountInRows(0, y, kLinkColour)) << "link colour above the text";

    const COLORREF expectedLine = c.hover ? kLinkColour : background;
    EXPECT_EQ(text.cx, pixels.CountInRow(y + text.cy, 1, 1 + text.cx, expectedLine));
    EXPECT_EQ(background, pixels.At(0, y + text.cy));
    EXPECT_EQ(background, pixels.At(1 + text.cx, y + text.cy));
    EXPECT_EQ(0, pixels.CountInRows(y + text.cy + 1, pixels.Height(), kLinkColour)) << "link colour below the line";
}

const PaintCase kPaintCases[] = {
    {"Idle", false, 0},
    {"Hover", true, 0},
    {"HoverPressed", true, MK_LBUTTON},
};

INSTANTIATE_TEST_SUITE_P(Cases, HyperLinkPaintTest, testing::ValuesIn(kPaintCases),
                         [](const testing::TestParamInfo<PaintCase>& info) { return std::string(info.param.name); });

}  // namespace
