// A shell that is not ready when the program starts at log-on (it refuses
// the first addition of the icon): the start-up goes on all the same, the
// autostarted server runs, and the icon comes once the shell is there, with
// the state of that moment.
#include <gtest/gtest.h>

#include <atomic>

#include "StartupFixture.h"
#include "controls/SystemTray.h"

using namespace testsupport;

namespace {

std::atomic<bool> g_bShellReady{false};

BOOL WINAPI LateShell(DWORD dwMessage, PNOTIFYICONDATAW pData)
{
    if (!g_bShellReady) return FALSE;
    return ::Shell_NotifyIconW(dwMessage, pData);
}

class LateTrayIconTest : public StartupTest {
protected:
    void TearDown() override
    {
        StartupTest::TearDown();
        CSystemTray::s_pfnNotifyIcon = m_pfnSaved;
        g_bShellReady = true;
    }
    CSystemTray::NotifyIconProc m_pfnSaved = CSystemTray::s_pfnNotifyIcon;
};

TEST_F(LateTrayIconTest, TheStartUpDoesNotWaitForTheShell)
{
    g_bShellReady = false;
    CSystemTray::s_pfnNotifyIcon = &LateShell;
    StoreServerSettings();
    StoreSettingInt(settings::kAutorun, 1);

    StartDialog();

    EXPECT_FALSE(TrayIconAdded());
    EXPECT_TRUE(SvnList(m_nPort, "repo")) << "the autostarted server runs without the icon";
    EXPECT_TRUE(Checked(IDC_AUTORUN));
    EXPECT_FALSE(Visible());

    // The shell comes up and says so to every window.
    g_bShellReady = true;
    ::SendMessageW(TrayWindow(), ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    m_gui.Flush();
    EXPECT_TRUE(WaitUntil([this] { return TrayIconAdded() != FALSE; }, 5000));
    ExpectNormalRunningTray();
}

}  // namespace
