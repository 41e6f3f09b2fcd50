// A server that ends or starts behind the program's back reaches the tray and
// the controls on its own: the child process killed from outside (also while
// the tray menu runs its own loop), the service started and stopped
// through the service manager, with status notifications and with the slow
// poll that stands in for them on systems without. (A service process killed
// from outside is not covered here: Wine's service manager goes on reporting
// such a service as running.)
#include <gtest/gtest.h>

#include <functional>

#include "FailingServiceManager.h"
#include "MessageFormat.h"
#include "Services.h"
#include "UnixPath.h"
#include "WatchFixture.h"
#include "dialog/Messages.h"
#include "resource.h"

using namespace testsupport;

namespace {

// Runs a Windows command line and waits for it; its exit code, or -1.
int RunAndWait(const std::wstring& commandLine)
{
    std::wstring buffer = commandLine;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!::CreateProcessW(nullptr, &buffer[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                          &pi)) {
        return -1;
    }
    ::CloseHandle(pi.hThread);
    DWORD dwCode = static_cast<DWORD>(-1);
    if (::WaitForSingleObject(pi.hProcess, 15000) == WAIT_OBJECT_0) ::GetExitCodeProcess(pi.hProcess, &dwCode);
    ::CloseHandle(pi.hProcess);
    return static_cast<int>(dwCode);
}

HWND OpenPopupMenu()
{
    HWND hMenu = ::FindWindowW(L"#32768", nullptr);
    return hMenu != nullptr && ::IsWindowVisible(hMenu) ? hMenu : nullptr;
}

}  // namespace

class WatchTest : public ServerWatchTest {};

TEST_F(WatchTest, ChildKilledFromOutsideIsShownStoppedAndCanStartAgain)
{
    StartDialogAndServer();
    struct Row {
        const char* name;
        std::function<void(DWORD dwPid)> kill;
        bool bMenuOpen;  // the tray menu is open while the child ends
    };
    const Row rows[] = {
        {"TerminateProcess", [](DWORD dwPid) { ASSERT_TRUE(TerminateById(dwPid, 9)); }, false},
        {"taskkill /F", [](DWORD dwPid) { ASSERT_EQ(RunAndWait(L"taskkill /F /PID " + std::to_wstring(dwPid)), 0); },
         false},
        {"TerminateProcess while the tray menu is open", [](DWORD dwPid) { ASSERT_TRUE(TerminateById(dwPid, 5)); },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DWORD dwPid = ServerProcessId();
        // Kept open to read the code the child really ended with.
        HANDLE hChild = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, dwPid);
        ASSERT_NE(hChild, nullptr);
        if (row.bMenuOpen) {
            ::PostMessageW(TrayWindow(), WM_TRAYNOTIFY, 129, WM_RBUTTONUP);
            ASSERT_TRUE(WaitUntil([] { return OpenPopupMenu() != nullptr; }, 5000)) << "the tray menu did not open";
        }
        row.kill(dwPid);
        DWORD dwExitCode = 0;
        ::WaitForSingleObject(hChild, 5000);
        ::GetExitCodeProcess(hChild, &dwExitCode);
        ::CloseHandle(hChild);
        EXPECT_TRUE(WaitForStopped(false, kNotifiedWithinMs)) << "tip: " << Utf8Of(TrayTip());
        if (row.bMenuOpen) {
            EXPECT_NE(OpenPopupMenu(), nullptr) << "the menu was still open when the state changed";
            OnGui([](TestDepotwardenDlg&) { ::EndMenu(); });
            EXPECT_TRUE(WaitUntil([] { return OpenPopupMenu() == nullptr; }, 5000));
        }
        ExpectLayout(CDepotwardenDlg::LayoutStopped);
        EXPECT_EQ(ServerProcessId(), 0u) << "the ended child is let go";
        NOTIFYICONDATAW nid = TrayRecord();
        EXPECT_EQ(std::wstring(nid.szInfo), Fmt(msg::kBalloonProcessEnded, static_cast<unsigned long>(dwExitCode)))
            << DescribeBalloon(nid);
        // The Linux server that the stand-in hosts ends with it.
        EXPECT_TRUE(PortRefusesWithin(Port(), 5000));

        // A new start is watched like the first.
        StartServerFromDialog();
    }
    EXPECT_TRUE(Shown().empty());
}

// What changes behind the program's back, and how fast the dialog shows it,
// with the system's status notifications and with the poll used where
// Windows has none.
TEST_F(WatchTest, ServiceStartedOrStoppedOutsideIsShownAsItIs)
{
    struct Row {
        const char* name;
        bool bNotifications;
        DWORD dwBoundMs;
    };
    // The poll asks every 2 s.
    const Row rows[] = {{"status notifications", true, kNotifiedWithinMs}, {"slow poll", false, 5000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FailingServiceManager scm;
        if (!row.bNotifications) scm.Fail(ScmCall::NotifyServiceStatusChange, ERROR_CALL_NOT_IMPLEMENTED);
        ScopedServiceManager installed(scm);

        StartDialogWithService();
        ASSERT_EQ(TrayTip(), L"SVNSERVE service is Stopped");
        ASSERT_FALSE(Enabled(IDC_STOP));

        // Started outside.
        ASSERT_TRUE(StartTestService());
        EXPECT_TRUE(WaitForTip(ServiceRunningTip(), row.dwBoundMs)) << "tip: " << Utf8Of(TrayTip());
        EXPECT_TRUE(WaitUntil([this] { return Enabled(IDC_STOP); }, 1000));
        ExpectLayout(CDepotwardenDlg::LayoutRunning);

        // Stopped outside: not the user's Stop, so a balloon says so.
        ASSERT_TRUE(StopTestService());
        EXPECT_TRUE(WaitForStopped(true, row.dwBoundMs)) << "tip: " << Utf8Of(TrayTip());
        ExpectLayout(CDepotwardenDlg::LayoutStopped);
        NOTIFYICONDATAW nid = TrayRecord();
        EXPECT_EQ(std::wstring(nid.szInfo), Fmt(msg::kBalloonServiceEnded, 0ul, 0ul)) << DescribeBalloon(nid);

        if (row.bNotifications) {
            EXPECT_EQ(scm.FailedCalls(ScmCall::NotifyServiceStatusChange), 0);
        } else {
            EXPECT_GE(scm.FailedCalls(ScmCall::NotifyServiceStatusChange), 1) << "notifications were asked for first";
        }
        EXPECT_TRUE(Shown().empty());
        EndDialog();
        ResetMachineState();
    }
}

// A service found running at start-up, stopped outside, and started outside
// again: the watch begins with the dialog, not only after a Start.
TEST_F(WatchTest, ServiceRunningAtStartUpIsWatchedFromTheStart)
{
    StoreServerSettings();
    ASSERT_TRUE(CreateTestService(ServiceCommandLine(), SERVICE_DEMAND_START));
    ASSERT_TRUE(StartTestService());
    ASSERT_TRUE(WaitForServiceState(SERVICE_RUNNING, 15000));
    StartDialog();
    ASSERT_EQ(TrayTip(), ServiceRunningTip());
    ExpectLayout(CDepotwardenDlg::LayoutRunning);

    ASSERT_TRUE(StopTestService());
    EXPECT_TRUE(WaitForStopped(true, kNotifiedWithinMs)) << "tip: " << Utf8Of(TrayTip());
    ASSERT_TRUE(StartTestService());
    EXPECT_TRUE(WaitForTip(ServiceRunningTip(), kNotifiedWithinMs)) << "tip: " << Utf8Of(TrayTip());
    EXPECT_TRUE(WaitUntil([this] { return Enabled(IDC_STOP) && !Enabled(IDC_START); }, 1000));
}
