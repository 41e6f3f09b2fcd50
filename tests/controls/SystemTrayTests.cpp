// The tray icon survives the shell: a first addition the shell refuses is
// retried (on a timer, bounded, and on "TaskbarCreated") while the caller
// goes on, and comes with the picture and tip set meanwhile; a rebuilt
// notification area gets the icon back; the shell's messages are let through
// UIPI. The shell is played by the test through the icon seam; the real
// shell and filters of Wine are used once.
#include "controls/SystemTray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr UINT kCallback = WM_APP + 1;
constexpr UINT kIconId = 129;

struct ShellCall {
    DWORD dwMessage;
    UINT uFlags;
    std::wstring tip;
    HICON hIcon;
    bool bAccepted;
};

// The shell as the test plays it: it refuses the next additions it is told
// to, and knows which icons it shows.
struct FakeShell {
    int nAddsToRefuse = 0;
    bool bShowing = false;
    std::vector<ShellCall> calls;

    int Adds() const
    {
        int n = 0;
        for (const ShellCall& c : calls) n += c.dwMessage == NIM_ADD;
        return n;
    }
};

FakeShell* g_pShell = nullptr;

BOOL WINAPI FakeNotifyIcon(DWORD dwMessage, PNOTIFYICONDATAW pData)
{
    bool bAccepted = false;
    switch (dwMessage) {
    case NIM_ADD:
        if (g_pShell->nAddsToRefuse > 0) {
            --g_pShell->nAddsToRefuse;
        } else if (!g_pShell->bShowing) {
            g_pShell->bShowing = bAccepted = true;
        }
        break;
    case NIM_MODIFY:
        bAccepted = g_pShell->bShowing;
        break;
    case NIM_DELETE:
        bAccepted = g_pShell->bShowing;
        g_pShell->bShowing = false;
        break;
    }
    g_pShell->calls.push_back({dwMessage, pData->uFlags, pData->szTip, pData->hIcon, bAccepted});
    return bAccepted;
}

// Dispatches this thread's messages (the tray's timer and broadcasts) for a while.
void PumpFor(DWORD dwMs)
{
    const DWORD dwStart = ::GetTickCount();
    while (::GetTickCount() - dwStart < dwMs) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

template <class Predicate>
bool PumpUntil(Predicate predicate, DWORD dwTimeoutMs)
{
    const DWORD dwStart = ::GetTickCount();
    while (!predicate()) {
        if (::GetTickCount() - dwStart >= dwTimeoutMs) return false;
        PumpFor(10);
    }
    return true;
}

UINT TaskbarCreated()
{
    return ::RegisterWindowMessageW(L"TaskbarCreated");
}

struct FilterCall {
    HWND hWnd;  // null for the per-process filter
    UINT uMessage;
    DWORD dwAction;
};
std::vector<FilterCall> g_filterCalls;

BOOL WINAPI RecordFilterEx(HWND hWnd, UINT uMessage, DWORD dwAction, void*)
{
    g_filterCalls.push_back({hWnd, uMessage, dwAction});
    return TRUE;
}

BOOL WINAPI RecordFilter(UINT uMessage, DWORD dwFlag)
{
    g_filterCalls.push_back({nullptr, uMessage, dwFlag});
    return TRUE;
}

class SystemTrayTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_pShell = &m_shell;
        CSystemTray::s_pfnNotifyIcon = FakeNotifyIcon;
        m_hIconA = ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
        m_hIconB = ::LoadIconW(nullptr, MAKEINTRESOURCEW(32516));  // IDI_INFORMATION
    }
    void TearDown() override
    {
        m_tray.reset();
        CSystemTray::s_pfnNotifyIcon = ::Shell_NotifyIconW;
        CSystemTray::s_pMessageFilters = nullptr;
        g_pShell = nullptr;
    }

    // A tray whose refused additions are retried every 30 ms, nAttempts times.
    CSystemTray& Tray(UINT nAttempts = 1000)
    {
        m_tray.reset(new CSystemTray);
        m_tray->SetAddRetry(30, nAttempts);
        return *m_tray;
    }

    FakeShell m_shell;
    std::unique_ptr<CSystemTray> m_tray;
    HICON m_hIconA = nullptr;
    HICON m_hIconB = nullptr;
};

TEST_F(SystemTrayTest, ARefusedFirstAdditionLetsTheCallerGoOnAndIsRetried)
{
    m_shell.nAddsToRefuse = 3;
    CSystemTray& tray = Tray();
    const DWORD dwStart = ::GetTickCount();
    ASSERT_TRUE(tray.Create(nullptr, kCallback, L"first", m_hIconA, kIconId)) << "the window exists";
    EXPECT_LT(::GetTickCount() - dwStart, 500u) << "Create waited for the shell";
    EXPECT_FALSE(tray.IsIconAdded());
    EXPECT_TRUE(tray.IsAddPending());
    EXPECT_NE(tray.GetSafeHwnd(), nullptr);

    // Meanwhile the caller sets the picture and the tip; nothing shows yet.
    EXPECT_FALSE(tray.SetTipText(L"SVNSERVE is Running"));
    EXPECT_FALSE(tray.SetIcon(m_hIconB));
    EXPECT_FALSE(tray.ShowBalloon(L"title", L"text", NIIF_INFO));

    ASSERT_TRUE(PumpUntil([&] { return tray.IsIconAdded() != FALSE; }, 5000)) << "never added";
    EXPECT_FALSE(tray.IsAddPending());
    EXPECT_EQ(4, m_shell.Adds());
    const ShellCall& added = m_shell.calls.back();
    EXPECT_EQ(static_cast<DWORD>(NIM_ADD), added.dwMessage);
    EXPECT_TRUE(added.bAccepted);
    EXPECT_EQ(static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP), added.uFlags);
    EXPECT_EQ(L"SVNSERVE is Running", added.tip);
    EXPECT_EQ(m_hIconB, added.hIcon);

    // Once shown, the retrying stops.
    const size_t nCalls = m_shell.calls.size();
    PumpFor(200);
    EXPECT_EQ(nCalls, m_shell.calls.size());
    EXPECT_TRUE(tray.SetTipText(L"tip"));
}

TEST_F(SystemTrayTest, TheRetryIsBoundedAndTaskbarCreatedTriesAgain)
{
    m_shell.nAddsToRefuse = 1000;
    CSystemTray& tray = Tray(4);
    ASSERT_TRUE(tray.Create(nullptr, kCallback, L"tip", m_hIconA, kIconId));
    PumpFor(600);
    EXPECT_EQ(1 + 4, m_shell.Adds()) << "the first addition and four more, then no more";
    EXPECT_FALSE(tray.IsIconAdded());

    // Explorer has come up after all.
    m_shell.nAddsToRefuse = 0;
    ::SendMessageW(tray.GetSafeHwnd(), TaskbarCreated(), 0, 0);
    EXPECT_TRUE(tray.IsIconAdded());
    EXPECT_EQ(6, m_shell.Adds());
}

TEST_F(SystemTrayTest, ARefusalAfterTaskbarCreatedStartsTheRetryAgain)
{
    CSystemTray& tray = Tray(1000);
    ASSERT_TRUE(tray.Create(nullptr, kCallback, L"tip", m_hIconA, kIconId));
    ASSERT_TRUE(tray.IsIconAdded());

    m_shell.bShowing = false;  // Explorer restarted, and is slow to take icons
    m_shell.nAddsToRefuse = 2;
    ::SendMessageW(tray.GetSafeHwnd(), TaskbarCreated(), 0, 0);
    EXPECT_FALSE(tray.IsIconAdded());
    EXPECT_TRUE(PumpUntil([&] { return tray.IsIconAdded() != FALSE; }, 5000));
}

TEST_F(SystemTrayTest, TaskbarCreatedPutsTheIconBackWithItsCurrentPictureAndTip)
{
    CSystemTray& tray = Tray();
    ASSERT_TRUE(tray.Create(nullptr, kCallback, L"first", m_hIconA, kIconId));
    ASSERT_TRUE(tray.IsIconAdded());
    ASSERT_TRUE(tray.SetTipText(L"second"));
    ASSERT_TRUE(tray.SetIcon(m_hIconB));

    m_shell.bShowing = false;  // the new notification area has no icons
    m_shell.calls.clear();
    ::SendMessageW(tray.GetSafeHwnd(), TaskbarCreated(), 0, 0);
    ASSERT_EQ(1u, m_shell.calls.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_ADD), m_shell.calls[0].dwMessage);
    EXPECT_EQ(L"second", m_shell.calls[0].tip);
    EXPECT_EQ(m_hIconB, m_shell.calls[0].hIcon);
    EXPECT_TRUE(m_shell.bShowing);
    EXPECT_TRUE(tray.IsIconAdded());

    // The broadcast when the icon survived: the addition fails, the icon is refreshed.
    m_shell.calls.clear();
    ::SendMessageW(tray.GetSafeHwnd(), TaskbarCreated(), 0, 0);
    ASSERT_EQ(2u, m_shell.calls.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_MODIFY), m_shell.calls[1].dwMessage);
    EXPECT_TRUE(tray.IsIconAdded());
}

TEST_F(SystemTrayTest, AnIconRemovedOnPurposeStaysAway)
{
    m_shell.nAddsToRefuse = 1;
    CSystemTray& tray = Tray();
    ASSERT_TRUE(tray.Create(nullptr, kCallback, L"tip", m_hIconA, kIconId));
    tray.RemoveIcon();
    EXPECT_FALSE(tray.IsAddPending());
    PumpFor(200);
    ::SendMessageW(tray.GetSafeHwnd(), TaskbarCreated(), 0, 0);
    EXPECT_EQ(1, m_shell.Adds()) << "neither the timer nor the broadcast adds it";
    EXPECT_FALSE(m_shell.bShowing);
}

TEST_F(SystemTrayTest, TheShellsMessagesAreLetThroughUipi)
{
    const CSystemTray::MessageFilters perWindow = {RecordFilterEx, RecordFilter};
    CSystemTray::s_pMessageFilters = &perWindow;
    g_filterCalls.clear();
    CSystemTray& tray = Tray();
    ASSERT_TRUE(tray.Create(nullptr, kCallback, L"tip", m_hIconA, kIconId));
    ASSERT_EQ(2u, g_filterCalls.size()) << "Windows 7 and later: per window only";
    EXPECT_EQ(tray.GetSafeHwnd(), g_filterCalls[0].hWnd);
    EXPECT_EQ(TaskbarCreated(), g_filterCalls[0].uMessage);
    EXPECT_EQ(1u, g_filterCalls[0].dwAction) << "MSGFLT_ALLOW";
    EXPECT_EQ(tray.GetSafeHwnd(), g_filterCalls[1].hWnd) << "the window the callbacks go to";
    EXPECT_EQ(kCallback, g_filterCalls[1].uMessage);

    const CSystemTray::MessageFilters perProcess = {nullptr, RecordFilter};
    CSystemTray::s_pMessageFilters = &perProcess;
    g_filterCalls.clear();
    CSystemTray& vistaTray = Tray();
    ASSERT_TRUE(vistaTray.Create(nullptr, kCallback, L"tip", m_hIconA, kIconId));
    ASSERT_EQ(2u, g_filterCalls.size()) << "Vista: per process";
    EXPECT_EQ(nullptr, g_filterCalls[0].hWnd);
    EXPECT_EQ(TaskbarCreated(), g_filterCalls[0].uMessage);
    EXPECT_EQ(1u, g_filterCalls[0].dwAction) << "MSGFLT_ADD";
    EXPECT_EQ(kCallback, g_filterCalls[1].uMessage);

    const CSystemTray::MessageFilters none = {nullptr, nullptr};
    CSystemTray::s_pMessageFilters = &none;
    g_filterCalls.clear();
    CSystemTray& oldTray = Tray();
    EXPECT_TRUE(oldTray.Create(nullptr, kCallback, L"tip", m_hIconA, kIconId)) << "before Vista: no filter";
    EXPECT_TRUE(g_filterCalls.empty());
}

TEST(SystemTrayRealShellTest, WinesShellAndFiltersTakeTheIcon)
{
    // ChangeWindowMessageFilterEx exists under Wine (it does nothing).
    EXPECT_NE(nullptr, CSystemTray::SystemMessageFilters().pfnFilterEx);
    CSystemTray tray;
    ASSERT_TRUE(tray.Create(nullptr, kCallback, L"real", ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512)), kIconId));
    EXPECT_TRUE(tray.IsIconAdded());

    // The shell loses it; the broadcast puts it back.
    NOTIFYICONDATAW probe = {};
    probe.cbSize = sizeof(probe);
    probe.hWnd = tray.GetSafeHwnd();
    probe.uID = kIconId;
    ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &probe));
    ASSERT_FALSE(::Shell_NotifyIconW(NIM_MODIFY, &probe));
    ::SendMessageW(tray.GetSafeHwnd(), TaskbarCreated(), 0, 0);
    EXPECT_TRUE(::Shell_NotifyIconW(NIM_MODIFY, &probe));
    tray.RemoveIcon();
    EXPECT_FALSE(::Shell_NotifyIconW(NIM_MODIFY, &probe));
}

}  // namespace
