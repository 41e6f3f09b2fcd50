// The server's state on the tray icon (picture and tip) and on the dialog's
// controls (the three layouts), and the icon's return after Explorer restarts.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include "MainDialogFixture.h"
#include "WindowActions.h"
#include "resource.h"

using namespace testsupport;

class PresentationTest : public MainDialogTest {};

namespace {

// The shared handle of an icon at the tray's size.
HICON ResourceIcon(UINT nID)
{
    return AfxGetApp()->LoadSmallIcon(nID);
}

}  // namespace

TEST_F(PresentationTest, TrayIconIsCreatedWithTheStoppedStateAtFirstStart)
{
    StartDialog();
    ASSERT_TRUE(TrayIconAdded());
    NOTIFYICONDATAW nid = TrayRecord();
    EXPECT_EQ(nid.cbSize, 952u);
    EXPECT_EQ(nid.uID, 129u);
    EXPECT_EQ(nid.uCallbackMessage, 1034u);
    EXPECT_EQ(nid.hWnd, TrayWindow());
    EXPECT_STREQ(nid.szTip, L"SVNSERVE is Stopped");
    EXPECT_EQ(nid.hIcon, ResourceIcon(IDI_STOPPED_HICOLOR));
    // The hidden window is a never-shown pop-up.
    HWND hTray = TrayWindow();
    EXPECT_FALSE(::IsWindowVisible(hTray));
    EXPECT_EQ(static_cast<DWORD>(::GetWindowLongW(hTray, GWL_STYLE)) & WS_POPUP, static_cast<DWORD>(WS_POPUP));
}

TEST_F(PresentationTest, TrayStatesHaveTheirTipsAndPictures)
{
    StartDialog();
    const std::wstring root = L"C:\\Repositories";
    // Columns: run mode, state, the expected tip, the icon of the
    // high-colour set and of the 16-colour set (0: no picture).
    struct Row {
        RunMode mode;
        ServerState state;
        std::wstring tip;
        UINT nHiColour, n16Colour;
    };
    const Row rows[] = {
        {RunModeNormal, ServerRunning, L"SVNSERVE is Running, Repository : " + root, IDI_RUNNING_HICOLOR, IDI_RUNNING_16COLOR},
        {RunModeNormal, ServerStopped, L"SVNSERVE is Stopped", IDI_STOPPED_HICOLOR, IDI_STOPPED_16COLOR},
        {RunModeNormal, ServerStarting, L"SVNSERVE is Starting, Repository : " + root, IDI_STOPPED_HICOLOR, IDI_STOPPED_16COLOR},
        {RunModeNormal, ServerStopping, L"SVNSERVE is Stopping", IDI_RUNNING_HICOLOR, IDI_RUNNING_16COLOR},
        {RunModeService, ServerRunning, L"SVNSERVE service is Running, Repository : " + root, IDI_RUNNING_HICOLOR, IDI_RUNNING_16COLOR},
        {RunModeService, ServerStopped, L"SVNSERVE service is Stopped", IDI_STOPPED_HICOLOR, IDI_STOPPED_16COLOR},
        {RunModeService, ServerStarting, L"SVNSERVE service is Starting, Repository : " + root, IDI_STOPPED_HICOLOR, IDI_STOPPED_16COLOR},
        {RunModeService, ServerStopping, L"SVNSERVE service is Stopping", IDI_RUNNING_HICOLOR, IDI_RUNNING_16COLOR},
        {RunModeService, ServerPaused, L"Subversion Depotwarden", 0, 0},
    };
    // Windows versions and whether they get the high-colour set.
    const struct {
        DWORD major, minor;
        bool hiColour;
    } versions[] = {{4, 0, false}, {5, 0, false}, {5, 1, true}, {5, 2, true}, {6, 0, true}, {6, 1, true}, {10, 0, true}};
    for (const auto& v : versions) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << "version " << v.major << "." << v.minor << " mode " << row.mode
                                            << " state " << row.state);
            OnGui([&](TestDepotwardenDlg& dlg) {
                dlg.SetOsVersion(v.major, v.minor);
                EXPECT_EQ(dlg.UsesHighColourIcons() != FALSE, v.hiColour);
                dlg.ShowServerState(row.mode, row.state, root.c_str());
            });
            NOTIFYICONDATAW nid = TrayRecord();
            EXPECT_EQ(std::wstring(nid.szTip), row.tip);
            const UINT nIcon = v.hiColour ? row.nHiColour : row.n16Colour;
            EXPECT_EQ(nid.hIcon, nIcon == 0 ? nullptr : ResourceIcon(nIcon));
        }
    }
}

TEST_F(PresentationTest, RunningTipsKeepAtMost127Characters)
{
    StartDialog();
    // Columns: run mode, root length, expected tip length.
    const struct {
        RunMode mode;
        size_t nRoot;
        size_t nTip;
    } rows[] = {
        {RunModeNormal, 0, 34},   {RunModeNormal, 93, 127},
        {RunModeNormal, 94, 127}, {RunModeNormal, 300, 127},
        {RunModeService, 85, 127}, {RunModeService, 86, 127},
    };
    for (const auto& row : rows) {
        std::wstring root(row.nRoot, L'r');
        OnGui([&](TestDepotwardenDlg& dlg) { dlg.ShowServerState(row.mode, ServerRunning, root.c_str()); });
        NOTIFYICONDATAW nid = TrayRecord();
        std::wstring tip = nid.szTip;
        EXPECT_EQ(tip.size(), row.nTip) << "root of " << row.nRoot;
        std::wstring full = (row.mode == RunModeNormal ? L"SVNSERVE is Running, Repository : "
                                                                        : L"SVNSERVE service is Running, Repository : ") + root;
        EXPECT_EQ(tip, full.substr(0, 127));
    }
}

TEST_F(PresentationTest, LayoutsEnableExactlyTheirControls)
{
    StartDialog();
    const int controls[] = {IDC_START, IDC_STOP, IDC_REPOSITORY, IDC_BROWSE, IDC_PORT, IDC_MODE_NORMAL,
                            IDC_MODE_SERVICE, IDC_AUTORUN, IDC_EXIT, IDC_HIDE, IDC_HOMEPAGE};
    // Expected state per control in the order above: 1 on, 0 off, -1 as before.
    struct Row {
        CDepotwardenDlg::ControlLayout layout;
        int expected[11];
    };
    const Row rows[] = {
        {CDepotwardenDlg::LayoutRunning, {0, 1, 0, 0, 0, 0, 0, -1, -1, -1, -1}},
        {CDepotwardenDlg::LayoutStopped, {1, 0, 1, 1, 1, 1, 1, -1, -1, -1, -1}},
        {CDepotwardenDlg::LayoutStartFailed, {1, 0, 1, 1, 1, -1, -1, -1, -1, -1, -1}},
        {CDepotwardenDlg::LayoutBusy, {0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1}},
        {CDepotwardenDlg::LayoutAllEnabled, {1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1}},
    };
    for (const Row& row : rows) {
        for (BOOL bBefore : {TRUE, FALSE}) {
            SCOPED_TRACE(testing::Message() << "layout " << row.layout << " from all " << (bBefore ? "on" : "off"));
            OnGui([&](TestDepotwardenDlg& dlg) {
                for (int nID : controls) ::EnableWindow(::GetDlgItem(dlg.m_hWnd, nID), bBefore);
                dlg.ApplyControlLayout(row.layout);
            });
            for (size_t i = 0; i < 11; ++i) {
                bool expected = row.expected[i] < 0 ? bBefore != FALSE : row.expected[i] == 1;
                EXPECT_EQ(Enabled(controls[i]), expected) << "control " << controls[i];
            }
        }
    }
}

TEST_F(PresentationTest, IconComesBackWhenTheNotificationAreaIsRebuilt)
{
    StartDialog();
    OnGui([](TestDepotwardenDlg& dlg) { dlg.ShowServerState(RunModeNormal, ServerRunning, L"C:\\r"); });
    NOTIFYICONDATAW probe = {};
    probe.cbSize = sizeof(probe);
    probe.hWnd = TrayWindow();
    probe.uID = 129;
    ASSERT_TRUE(::Shell_NotifyIconW(NIM_MODIFY, &probe)) << "the icon is shown";

    // What a restarting shell does: the icon disappears...
    ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &probe));
    ASSERT_FALSE(::Shell_NotifyIconW(NIM_MODIFY, &probe)) << "the icon is gone";
    // ...and the new shell announces itself to every top-level window.
    UINT uTaskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");
    ::SendMessageW(TrayWindow(), uTaskbarCreated, 0, 0);

    EXPECT_TRUE(::Shell_NotifyIconW(NIM_MODIFY, &probe)) << "the icon was added again";
    NOTIFYICONDATAW nid = TrayRecord();
    EXPECT_STREQ(nid.szTip, L"SVNSERVE is Running, Repository : C:\\r");
    EXPECT_EQ(nid.hIcon, ResourceIcon(IDI_RUNNING_HICOLOR));
    EXPECT_TRUE(TrayIconAdded());
}
