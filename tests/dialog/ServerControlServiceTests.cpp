// The Service run mode end to end against the real service manager: the
// dialog creates the "svnserve" service for the stand-in svnserve.exe,
// starts it, the real svn client lists the repository through it, and the
// dialog stops and deletes it.
#include <gtest/gtest.h>

#include "ServerControlFixture.h"
#include "Services.h"
#include "WindowActions.h"
#include "dialog/Messages.h"
#include "resource.h"

using namespace testsupport;

class ServerControlServiceTest : public ServerControlTest {};

TEST_F(ServerControlServiceTest, CreatedServiceServesStopsAndIsDeleted)
{
    const std::wstring root = Repos().Path();
    const std::wstring exe = Standin().ExePath();
    StartDialogWith(root, PortText());
    // The stored path is not used at creation: the picked file is.
    StoreSetting(L"svnserve", L"C:\\elsewhere\\svnserve.exe");

    SwitchToServiceChoosingStandin();
    ExpectBoxes({ExpectedBox::AppMessage(msg::kSelectServer), ExpectedBox::Picker(),
                 ExpectedBox::Message(msg::kSuccessCreateService, L"depotwarden")});
    ExpectRunModeButtons(true);
    EXPECT_TRUE(IsServiceMode());
    EXPECT_EQ(Text(IDC_AUTORUN), msg::kAutorunService);
    std::wstring stored;
    EXPECT_TRUE(StoredSetting(L"svnserve", stored));
    EXPECT_EQ(stored, exe) << "the pick is stored";
    EXPECT_TRUE(StoredSetting(L"RepositoryPath", stored));
    EXPECT_EQ(stored, root);

    ServiceConfig config;
    ASSERT_TRUE(QueryServiceConfigOf(config));
    EXPECT_EQ(config.displayName, L"Subversion serve");
    EXPECT_EQ(config.dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(config.dwStartType, static_cast<DWORD>(SERVICE_DEMAND_START)) << "the check box is unchecked";
    EXPECT_EQ(config.dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
    EXPECT_EQ(config.binaryPath, ServiceBinaryPath(exe, root, PortText()));
    EXPECT_EQ(config.loadOrderGroup, L"");
    EXPECT_EQ(config.dwTagId, 0u);
    EXPECT_EQ(config.startName, L"LocalSystem");
    EXPECT_EQ(StoredServiceDependencies(), std::vector<std::wstring>{L"Tcpip"});
    EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_STOPPED));

    // Start runs the service with the dialog's values of the moment.
    const unsigned nSecondPort = NextTestPort();
    ASSERT_FALSE(PortAccepts(nSecondPort));
    StoreSetting(L"svnserve", exe);
    Type(IDC_PORT, std::to_wstring(nSecondPort));
    ClearBoxes();
    Click(IDC_START);
    ExpectBoxes({});
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    EXPECT_EQ(TrayTip(), (L"SVNSERVE service is Running, Repository : " + root).substr(0, 127));
    EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
    std::string output;
    EXPECT_TRUE(SvnList(nSecondPort, "repo", &output)) << output;
    EXPECT_FALSE(PortAccepts(Port()));
    ASSERT_TRUE(QueryServiceConfigOf(config));
    EXPECT_EQ(config.binaryPath, ServiceBinaryPath(exe, root, std::to_wstring(nSecondPort)));
    EXPECT_EQ(config.dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_IGNORE)) << "every start rewrites it";
    EXPECT_EQ(config.dwStartType, static_cast<DWORD>(SERVICE_DEMAND_START));
    EXPECT_EQ(StoredServiceDependencies(), std::vector<std::wstring>{L"Tcpip"});
    EXPECT_EQ(ServerProcessId(), 0u) << "no child process in this run mode";

    Click(IDC_STOP);
    ExpectBoxes({});
    ExpectLayout(CDepotwardenDlg::LayoutStopped);
    EXPECT_EQ(TrayTip(), L"SVNSERVE service is Stopped");
    EXPECT_TRUE(WaitForServiceState(SERVICE_STOPPED, 10000));
    EXPECT_TRUE(PortRefusesWithin(nSecondPort, 3000));

    // Start, Stop and Start again at once: the second start waits for the
    // stop to finish.
    Click(IDC_START);
    Click(IDC_STOP);
    Click(IDC_START);
    ExpectBoxes({});
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    EXPECT_TRUE(SvnList(nSecondPort, "repo", &output)) << output;
    Click(IDC_STOP);
    EXPECT_TRUE(WaitForServiceState(SERVICE_STOPPED, 10000));
    ExpectLayout(CDepotwardenDlg::LayoutStopped);

    // Normal deletes the service.
    Click(IDC_MODE_NORMAL);
    ExpectBoxes({});
    EXPECT_TRUE(WaitUntil([] { return !ServiceExists(); }, 10000)) << "the service was not deleted";
    ExpectRunModeButtons(false);
    EXPECT_FALSE(IsServiceMode());
    EXPECT_EQ(Text(IDC_AUTORUN), msg::kAutorunProgram);
}

// A service left running when the program ends keeps running.
TEST_F(ServerControlServiceTest, RunningServiceOutlivesTheProgram)
{
    StartDialogWith(Repos().Path(), PortText());
    SwitchToServiceChoosingStandin();
    Click(IDC_START);
    ASSERT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
    EndDialog();
    EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
    std::string output;
    EXPECT_TRUE(SvnList(Port(), "repo", &output)) << output;
}
