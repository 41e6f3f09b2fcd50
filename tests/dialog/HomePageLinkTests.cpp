// The web link on the main dialog: after start-up it carries the maker's
// address (also as its tooltip), and a click opens that address through the
// shell and reports STN_CLICKED to the dialog, which otherwise ignores it.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "BuildSettings.h"
#include "MainDialogFixture.h"
#include "WindowActions.h"
#include "resource.h"

using namespace testsupport;

namespace {

struct ShellCall {
    HWND hWnd;
    std::wstring verb;
    std::wstring file;
    bool bNoParameters;
    bool bNoDirectory;
    INT nShowCmd;
};

std::mutex g_mutex;
std::vector<ShellCall> g_shellCalls;
std::vector<std::pair<WPARAM, LPARAM>> g_commands;  // WM_COMMAND from the link to the dialog
HWND g_hDlg = nullptr;
HWND g_hLink = nullptr;

HINSTANCE WINAPI RecordShellExecute(HWND hWnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                                    INT nShowCmd)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_shellCalls.push_back({hWnd, verb ? verb : L"(null)", file ? file : L"(null)", parameters == nullptr,
                            directory == nullptr, nShowCmd});
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(33));
}

// Sees every message sent to the dialog on its own thread.
LRESULT CALLBACK CallWndProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    if (nCode == HC_ACTION) {
        const CWPSTRUCT* p = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (p->hwnd == g_hDlg && p->message == WM_COMMAND && reinterpret_cast<HWND>(p->lParam) == g_hLink) {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_commands.emplace_back(p->wParam, p->lParam);
        }
    }
    return ::CallNextHookEx(nullptr, nCode, wParam, lParam);
}

std::wstring Widen(const char* psz)
{
    return std::wstring(psz, psz + strlen(psz));
}

class HomePageLinkTest : public MainDialogTest {
protected:
    void SetUp() override
    {
        MainDialogTest::SetUp();
        g_shellCalls.clear();
        g_commands.clear();
        m_pfnSaved = CHyperLink::s_pfnShellExecute;
        CHyperLink::s_pfnShellExecute = &RecordShellExecute;
    }
    void TearDown() override
    {
        if (m_hHook != nullptr) OnGui([&](TestDepotwardenDlg&) { ::UnhookWindowsHookEx(m_hHook); });
        MainDialogTest::TearDown();
        CHyperLink::s_pfnShellExecute = m_pfnSaved;
    }

    CHyperLink::ShellExecuteProc m_pfnSaved = nullptr;
    HHOOK m_hHook = nullptr;
};

TEST_F(HomePageLinkTest, CarriesTheHomePageAndOpensItOnAClick)
{
    StartDialog();
    HWND hLink = Item(IDC_HOMEPAGE);
    EXPECT_EQ(Widen(DW_HOMEPAGE_CAPTION_RC), Text(IDC_HOMEPAGE));
    CString strURL, strTip;
    OnGui([&](TestDepotwardenDlg& dlg) {
        strURL = dlg.HomePageLink().GetURL();
        dlg.HomePageLink().ToolTip().GetText(strTip, const_cast<CHyperLink*>(&dlg.HomePageLink()));
    });
    EXPECT_EQ(std::wstring(DW_HOMEPAGE_URL), strURL.Str());
    EXPECT_EQ(std::wstring(DW_HOMEPAGE_URL), strTip.Str());

    g_hDlg = Dlg();
    g_hLink = hLink;
    OnGui([&](TestDepotwardenDlg&) {
        m_hHook = ::SetWindowsHookExW(WH_CALLWNDPROC, &CallWndProc, nullptr, ::GetCurrentThreadId());
    });
    ASSERT_NE(nullptr, m_hHook);

    // A press and release over the link, through the dialog's message loop.
    ::PostMessageW(hLink, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    ::PostMessageW(hLink, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    ::PostMessageW(hLink, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    m_gui.Flush();

    std::lock_guard<std::mutex> lock(g_mutex);
    ASSERT_EQ(1u, g_shellCalls.size());
    EXPECT_EQ(nullptr, g_shellCalls[0].hWnd);
    EXPECT_EQ(L"open", g_shellCalls[0].verb);
    EXPECT_EQ(std::wstring(DW_HOMEPAGE_URL), g_shellCalls[0].file);
    EXPECT_TRUE(g_shellCalls[0].bNoParameters);
    EXPECT_TRUE(g_shellCalls[0].bNoDirectory);
    EXPECT_EQ(SW_SHOWDEFAULT, g_shellCalls[0].nShowCmd);
    ASSERT_EQ(1u, g_commands.size());
    EXPECT_EQ(MAKEWPARAM(IDC_HOMEPAGE, STN_CLICKED), g_commands[0].first);
    // The dialog has nothing to do with it.
    EXPECT_TRUE(Visible());
    EXPECT_TRUE(m_gui.Running());
    EXPECT_TRUE(Shown().empty());
}

}  // namespace
