// The balloon on the tray icon when a server ends without the user's Stop:
// its title, its text with the exit code and the server's last lines (cut to
// what the record holds, the newest line kept), the service's codes as the
// service manager reports them, and no balloon for the program's own Stop.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FailingServiceManager.h"
#include "MessageFormat.h"
#include "Services.h"
#include "UnixPath.h"
#include "WatchFixture.h"
#include "controls/SystemTray.h"
#include "dialog/Messages.h"
#include "resource.h"
#include "service/ServiceRecovery.h"

using namespace testsupport;

namespace {

// A service manager that passes everything through but reports a stopped
// service with the codes Windows gives a crashed one (Wine's manager goes on
// reporting a killed service as running).
class CrashReportingManager : public FailingServiceManager {
public:
    CrashReportingManager(DWORD dwWin32ExitCode, DWORD dwServiceExitCode)
        : m_dwWin32ExitCode(dwWin32ExitCode), m_dwServiceExitCode(dwServiceExitCode)
    {
    }
    BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) override
    {
        BOOL bResult = FailingServiceManager::QueryServiceStatus(hService, lpServiceStatus);
        if (bResult && lpServiceStatus->dwCurrentState == SERVICE_STOPPED) {
            lpServiceStatus->dwWin32ExitCode = m_dwWin32ExitCode;
            lpServiceStatus->dwServiceSpecificExitCode = m_dwServiceExitCode;
        }
        return bResult;
    }

private:
    DWORD m_dwWin32ExitCode;
    DWORD m_dwServiceExitCode;
};

}  // namespace

class BalloonTest : public ServerWatchTest {
protected:
    // A server that ends by itself after it has answered: a batch file beside
    // the stand-in runs it, and once it has ended writes the lines to its
    // standard error and exits with the code.
    std::wstring WriteEndingServer(const std::vector<std::string>& lines, int nExitCode)
    {
        const std::wstring path = Standin().Folder() + L"\\svnserve-ending.cmd";
        std::string script = "@echo off\r\n\"%~dp0svnserve.exe\" %*\r\n";
        for (const std::string& line : lines) script += "echo " + line + ">&2\r\n";
        script += "exit /b " + std::to_string(nExitCode) + "\r\n";
        HANDLE hFile = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(hFile, INVALID_HANDLE_VALUE);
        DWORD dwWritten = 0;
        ::WriteFile(hFile, script.data(), static_cast<DWORD>(script.size()), &dwWritten, nullptr);
        ::CloseHandle(hFile);
        return path;
    }

    void ExpectBalloon(const std::wstring& text)
    {
        NOTIFYICONDATAW nid = TrayRecord();
        EXPECT_EQ(std::wstring(nid.szInfoTitle), msg::kBalloonTitle) << DescribeBalloon(nid);
        EXPECT_EQ(std::wstring(nid.szInfo), text) << DescribeBalloon(nid);
        EXPECT_EQ(nid.dwInfoFlags, static_cast<DWORD>(NIIF_WARNING));
    }
};

TEST_F(BalloonTest, ServerThatEndsByItselfIsQuotedWithItsLastLines)
{
    const std::string sixty(60, 'x');
    const std::string long300 = "svnserve: " + std::string(290, 'y');
    struct Row {
        const char* name;
        std::vector<std::string> lines;
        std::wstring quoted;  // what the balloon quotes after its heading
    };
    const Row rows[] = {
        {"no output", {}, L""},
        {"a few lines, all quoted", {"svnserve: first", "svnserve: E000002: the root went away"},
         L"\r\nsvnserve: first\r\nsvnserve: E000002: the root went away"},
        // Each line with its break takes 63 characters, the heading 42: of
        // six lines the last three fit into the 255 characters.
        {"more than fits: the newest lines",
         {"1" + sixty, "2" + sixty, "3" + sixty, "4" + sixty, "5" + sixty, "6" + sixty},
         L"\r\n4" + std::wstring(60, L'x') + L"\r\n5" + std::wstring(60, L'x') + L"\r\n6" + std::wstring(60, L'x')},
        {"one line longer than the balloon: its end", {"first", long300},
         L"\r\n\x2026" + std::wstring(255 - 42 - 3, L'y')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StoreServerSettings();
        StoreSetting(L"svnserve", WriteEndingServer(row.lines, 3));
        StartDialog();
        Click(IDC_START);
        ASSERT_EQ(TrayTip(), NormalRunningTip());
        const std::vector<DWORD> servers = ChildProcessesOf(ServerProcessId(), L"svnserve.exe");
        ASSERT_FALSE(servers.empty()) << "the batch file's server";
        const DWORD dwServer = servers.front();
        ASSERT_TRUE(TerminateById(dwServer, 1));
        EXPECT_TRUE(WaitForStopped(false, kNotifiedWithinMs)) << "tip: " << Utf8Of(TrayTip());
        ExpectLayout(CDepotwardenDlg::LayoutStopped);
        const std::wstring heading = Fmt(msg::kBalloonProcessEnded, 3ul);
        ASSERT_EQ(heading.size(), 42u);
        ExpectBalloon(heading + row.quoted);
        EXPECT_TRUE(Shown().empty());
        EndDialog();
        ResetMachineState();
        // The stand-in's Linux server ends a moment after the Windows process;
        // the next row needs the port free again.
        EXPECT_TRUE(PortRefusesWithin(Port(), 5000));
    }
}

// The codes of a stopped service are those the service manager reports: a
// crash (which Windows reports with ERROR_PROCESS_ABORTED), or a server that
// set a code of its own.
TEST_F(BalloonTest, ServiceEndShowsTheManagersCodes)
{
    const struct {
        DWORD dwWin32, dwService;
    } rows[] = {{ERROR_PROCESS_ABORTED, 0}, {ERROR_SERVICE_SPECIFIC_ERROR, 42}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.dwWin32 << "/" << row.dwService);
        CrashReportingManager scm(row.dwWin32, row.dwService);
        ScopedServiceManager installed(scm);
        StartDialogWithService();
        ASSERT_TRUE(StartTestService());
        ASSERT_TRUE(WaitForTip(ServiceRunningTip(), kNotifiedWithinMs));
        ASSERT_TRUE(StopTestService());
        EXPECT_TRUE(WaitForStopped(true, kNotifiedWithinMs)) << "tip: " << Utf8Of(TrayTip());
        ExpectBalloon(Fmt(msg::kBalloonServiceEnded, static_cast<unsigned long>(row.dwWin32),
                          static_cast<unsigned long>(row.dwService)));
        EndDialog();
        ResetMachineState();
    }
}

// The program's own Stop is no failure: no balloon, and the server stays
// stopped (in the Service run mode past the first restart delay of the
// failure actions).
TEST_F(BalloonTest, TheProgramsOwnStopShowsNoBalloonAndIsNotUndone)
{
    for (bool bService : {false, true}) {
        SCOPED_TRACE(bService ? "Service" : "Normal");
        if (bService) {
            StartDialogWithService();
        } else {
            StoreServerSettings();
            StartDialog();
        }
        Click(IDC_START);
        ASSERT_EQ(TrayTip(), bService ? ServiceRunningTip() : NormalRunningTip());
        Click(IDC_STOP);
        if (bService) {
            EXPECT_TRUE(WaitForServiceState(SERVICE_STOPPED, 15000));
            ::Sleep(kRestartDelaysMs[0] + 1000);
            EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_STOPPED));
        } else {
            EXPECT_TRUE(PortRefusesWithin(Port(), 5000));
            ::Sleep(500);
        }
        m_gui.Flush();
        EXPECT_EQ(TrayTip(), bService ? L"SVNSERVE service is Stopped" : L"SVNSERVE is Stopped");
        ExpectLayout(CDepotwardenDlg::LayoutStopped);
        // The start may have said who can commit; nothing says the server stopped.
        NOTIFYICONDATAW nid = TrayRecord();
        EXPECT_NE(std::wstring(nid.szInfoTitle), msg::kBalloonTitle) << DescribeBalloon(nid);
        EXPECT_FALSE(PortAccepts(Port()));
        EXPECT_TRUE(Shown().empty());
        EndDialog();
        ResetMachineState();
    }
}

// The record's texts hold 63 and 255 characters; longer ones are cut, and
// without an icon in the notification area nothing is shown.
TEST(BalloonRecordTest, LongTextsAreCutAndNoIconShowsNothing)
{
    CSystemTray tray;
    EXPECT_FALSE(tray.ShowBalloon(L"title", L"text", NIIF_INFO)) << "no icon yet";
    ASSERT_TRUE(tray.Create(nullptr, WM_TRAYNOTIFY, L"tip", nullptr, 129));
    const std::wstring title(100, L't');
    const std::wstring text(400, L'x');
    EXPECT_TRUE(tray.ShowBalloon(title.c_str(), text.c_str(), NIIF_ERROR));
    const NOTIFYICONDATAW& nid = tray.IconData();
    EXPECT_EQ(std::wstring(nid.szInfoTitle), title.substr(0, 63));
    EXPECT_EQ(std::wstring(nid.szInfo), text.substr(0, 255));
    EXPECT_EQ(nid.dwInfoFlags, static_cast<DWORD>(NIIF_ERROR));
    EXPECT_EQ(nid.uFlags, static_cast<UINT>(NIF_INFO));
    EXPECT_STREQ(nid.szTip, L"tip") << "the tip is kept";
    tray.RemoveIcon();
    EXPECT_FALSE(tray.ShowBalloon(L"title", L"text", NIIF_INFO)) << "icon removed";
}
