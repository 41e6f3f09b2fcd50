// The Service run mode end to end against the real service manager: the
// dialog creates the "svnserve" service for the stand-in svnserve.exe,
// starts it, the real svn client lists the repository through it, and the
// dialog stops and deletes it.
#include <gtest/gtest.h>

#include <mutex>

#include "FailingServiceManager.h"
#include "MessageFormat.h"
#include "Registry.h"
#include "ServerControlFixture.h"
#include "Services.h"
#include "WindowActions.h"
#include "dialog/Messages.h"
#include "resource.h"

using namespace testsupport;

class ServerControlServiceTest : public ServerControlTest {};

namespace {

// Passes every call through and remembers the access of each opening (the
// service watch opens the manager and the service too, to connect and to
// read the status only).
class OpeningRecorder : public FailingServiceManager {
public:
    SC_HANDLE OpenSCManager(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (dwDesiredAccess != SC_MANAGER_CONNECT) m_managerAccesses.push_back(dwDesiredAccess);
        }
        return FailingServiceManager::OpenSCManager(lpMachineName, lpDatabaseName, dwDesiredAccess);
    }
    std::vector<DWORD> ManagerAccesses()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_managerAccesses;
    }
    SC_HANDLE OpenService(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_accesses.push_back(dwDesiredAccess);
        }
        return FailingServiceManager::OpenService(hSCManager, lpServiceName, dwDesiredAccess);
    }
    // The accesses asked for, without the watch's status-only openings.
    std::vector<DWORD> Accesses()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<DWORD> result;
        for (DWORD dw : m_accesses) {
            if (dw != SERVICE_QUERY_STATUS) result.push_back(dw);
        }
        return result;
    }

private:
    std::mutex m_mutex;
    std::vector<DWORD> m_managerAccesses;
    std::vector<DWORD> m_accesses;
};

}  // namespace

TEST_F(ServerControlServiceTest, CreatedServiceServesStopsAndIsDeleted)
{
    const std::wstring root = Repos().Path();
    const std::wstring exe = Standin().ExePath();
    StartDialogWith(root, PortText());
    // The stored path is not used at creation: the picked file is.
    StoreSetting(L"svnserve", L"C:\\elsewhere\\svnserve.exe");

    {
        // What the creation asked the manager for beyond the record read back below.
        FailingServiceManager recorder;
        ScopedServiceManager installed(recorder);
        SwitchToServiceChoosingStandin();
        const ScmCallRecord recovery = recorder.LastCall(ScmCall::ChangeServiceConfig2);
        EXPECT_EQ(recovery.dwInfoLevel, static_cast<DWORD>(SERVICE_CONFIG_FAILURE_ACTIONS));
        ASSERT_EQ(recovery.actions.size(), 3u);
        for (const SC_ACTION& action : recovery.actions) EXPECT_EQ(action.Type, SC_ACTION_RESTART);
    }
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
    EXPECT_EQ(config.binaryPath, ServiceBinaryPath(exe, root, PortText()) + LogOption(true))
        << "created as a start wants it, so the first start changes nothing";
    EXPECT_EQ(config.loadOrderGroup, L"");
    EXPECT_EQ(config.dwTagId, 0u);
    // Its own account, which may change the root and run the server; nothing
    // else is given to it.
    EXPECT_EQ(config.startName, L"NT SERVICE\\svnserve") << "Wine reports Windows 7 or later";
    const std::wstring account = ServiceAccountSidText();
    ASSERT_FALSE(account.empty());
    EXPECT_TRUE(m_grants.Has(root, account, kServiceAccountRootRights)) << "Modify on the root";
    EXPECT_TRUE(m_grants.Has(Standin().Folder(), account, kServiceAccountProgramRights))
        << "read and execute on the server's folder";
    EXPECT_EQ(m_grants.Grants().size(), 2u);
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
    EXPECT_EQ(config.binaryPath, ServiceBinaryPath(exe, root, std::to_wstring(nSecondPort)) + LogOption(true));
    EXPECT_EQ(config.dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL)) << "failures reach the event log";
    EXPECT_EQ(config.startName, L"NT SERVICE\\svnserve");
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

// What Start and Stop ask the service manager for. The start is made to
// fail at StartServiceW, so no server takes the default port.
TEST_F(ServerControlServiceTest, StartRewritesTheConfigurationAndStopSendsTheStopControl)
{
    const std::wstring root = Repos().Path();
    const std::wstring exe = Standin().ExePath();
    ASSERT_TRUE(CreateTestService(ServiceBinaryPath(L"C:\\old\\svnserve.exe", L"C:\\old", L"3999"),
                                  SERVICE_AUTO_START));
    StoreSetting(L"svnserve", exe);
    StoreSetting(L"RepositoryPath", root);
    StartDialog();
    ASSERT_TRUE(IsServiceMode());
    // The automatic service hid the dialog and checked the box; uncheck it.
    ::SendMessageW(Dlg(), WM_COMMAND, ID_TRAY_OPEN, 0);
    Click(IDC_AUTORUN);
    ASSERT_FALSE(Checked(IDC_AUTORUN));
    Type(IDC_PORT, L"");
    ClearBoxes();
    {
        OpeningRecorder scm;
        scm.Fail(ScmCall::StartService, ERROR_SERVICE_DISABLED);
        ScopedServiceManager installed(scm);
        Click(IDC_START);
        EXPECT_EQ(scm.ManagerAccesses(), std::vector<DWORD>{}) << "the manager is only connected to";
        // What a start needs: the record read, the start, its status, and
        // the stop of a start that fails; then, since the record differs,
        // its change.
        EXPECT_EQ(scm.Accesses(), (std::vector<DWORD>{SERVICE_QUERY_CONFIG | SERVICE_START | SERVICE_STOP |
                                                          SERVICE_QUERY_STATUS,
                                                      SERVICE_CHANGE_CONFIG}));
        const ScmCallRecord change = scm.LastCall(ScmCall::ChangeServiceConfig);
        EXPECT_EQ(change.dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
        EXPECT_EQ(change.dwStartType, static_cast<DWORD>(SERVICE_DEMAND_START));
        EXPECT_EQ(change.dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
        EXPECT_EQ(change.strStartName, L"NT SERVICE\\svnserve") << "a LocalSystem service moves to its own account";
        EXPECT_TRUE(change.bEmptyPassword) << "which has no password";
        EXPECT_EQ(change.strBinaryPath, ServiceBinaryPath(exe, root, L"") + LogOption(true))
            << "no port option without a port";
        EXPECT_FALSE(change.bDisplayName);
        EXPECT_EQ(change.dependencies, std::vector<std::wstring>{L"Tcpip"});
        EXPECT_EQ(scm.LastCall(ScmCall::StartService).dwNumServiceArgs, 0u);
    }
    // The service manager's refusal says why.
    ExpectBoxes({ExpectedBox::Message(std::wstring(msg::kServiceStartFailed) + L"\r\n\r\n" +
                                          AfxFormatSystemError(ERROR_SERVICE_DISABLED).GetString(),
                                      L"Error"),
                 ExpectedBox::Message(msg::kCannotStartService, L"depotwarden")});
    ExpectLayout(CDepotwardenDlg::LayoutStopped);
    ServiceConfig config;
    ASSERT_TRUE(QueryServiceConfigOf(config));
    EXPECT_EQ(config.binaryPath, ServiceBinaryPath(exe, root, L"") + LogOption(true));
    EXPECT_EQ(config.dwStartType, static_cast<DWORD>(SERVICE_DEMAND_START));
    EXPECT_EQ(config.dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
    EXPECT_EQ(config.startName, L"NT SERVICE\\svnserve");
    EXPECT_EQ(StoredServiceDependencies(), std::vector<std::wstring>{L"Tcpip"});

    // A real start on a port of the test, then the stop's calls.
    Type(IDC_PORT, PortText());
    Click(IDC_START);
    ASSERT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
    ClearBoxes();
    {
        OpeningRecorder scm;
        ScopedServiceManager installed(scm);
        Click(IDC_STOP);
        EXPECT_EQ(scm.ManagerAccesses(), std::vector<DWORD>{});
        EXPECT_EQ(scm.Accesses(), std::vector<DWORD>{SERVICE_STOP | SERVICE_QUERY_STATUS});
        EXPECT_EQ(scm.Calls(ScmCall::ControlService), 1);
        EXPECT_EQ(scm.LastCall(ScmCall::ControlService).dwControl, static_cast<DWORD>(SERVICE_CONTROL_STOP));
    }
    ExpectBoxes({});
    ExpectLayout(CDepotwardenDlg::LayoutStopped);
    EXPECT_TRUE(WaitForServiceState(SERVICE_STOPPED, 10000));
}

// Stop ends in the stopped state also when the service cannot be found.
TEST_F(ServerControlServiceTest, StopOfAServiceThatIsGoneShowsItStopped)
{
    StartDialogWith(Repos().Path(), PortText());
    SwitchToServiceChoosingStandin();
    Click(IDC_START);
    ASSERT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
    ClearBoxes();
    {
        FailingServiceManager scm;
        scm.FailForArgument(ScmCall::OpenService, SERVICE_STOP | SERVICE_QUERY_STATUS, ERROR_SERVICE_DOES_NOT_EXIST);
        ScopedServiceManager installed(scm);
        Click(IDC_STOP);
        EXPECT_EQ(scm.FailedCalls(ScmCall::OpenService), 1);
    }
    ExpectBoxes({});
    ExpectLayout(CDepotwardenDlg::LayoutStopped);
    EXPECT_EQ(TrayTip(), L"SVNSERVE service is Stopped");
}

// A user without the "svnserve" setting (never picked here, or deleted) who
// clicks Start keeps the executable the service's record names; so does one
// whose setting names a file that is gone. The service serves afterwards.
TEST_F(ServerControlServiceTest, StartWithoutAUsablePickKeepsTheServicesExecutable)
{
    const std::wstring root = Repos().Path();
    const std::wstring exe = Standin().ExePath();
    for (const wchar_t* pszSetting : {static_cast<const wchar_t*>(nullptr), L"", L"C:\\gone\\svnserve.exe"}) {
        SCOPED_TRACE(pszSetting == nullptr ? "no setting" : pszSetting[0] == 0 ? "empty setting" : "missing file");
        ASSERT_TRUE(CreateTestService(ServiceBinaryPath(exe, root, PortText()), SERVICE_DEMAND_START));
        StoreSetting(L"RepositoryPath", root);
        StoreSetting(L"ListenPort", PortText());
        StartDialog();
        ASSERT_TRUE(IsServiceMode());
        if (pszSetting == nullptr) {
            DeleteRegValue(HKEY_CURRENT_USER, SettingsKeyPath(), L"svnserve");
        } else {
            StoreSetting(L"svnserve", pszSetting);
        }
        Click(IDC_START);
        ExpectBoxes({});
        ServiceConfig config;
        ASSERT_TRUE(QueryServiceConfigOf(config));
        EXPECT_EQ(config.binaryPath, ServiceBinaryPath(exe, root, PortText()) + LogOption(true));
        EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
        std::string output;
        EXPECT_TRUE(SvnList(Port(), "repo", &output)) << output;
        Click(IDC_STOP);
        EXPECT_TRUE(WaitForServiceState(SERVICE_STOPPED, 10000));
        EndDialog();
        ResetMachineState();
    }
}

// Another program's BM_CLICK on a disabled control (which still tells the
// dialog under Wine), a click queued before the layout changed, or a command
// naming a disabled control: none of them changes the dialog or the server.
TEST_F(ServerControlServiceTest, DisabledControlsRefuseClicksWhileTheServiceRuns)
{
    StartDialogWith(Repos().Path(), PortText());
    SwitchToServiceChoosingStandin();
    Click(IDC_START);
    ASSERT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
    const std::wstring tip = TrayTip();
    ClearBoxes();
    const struct {
        const char* what;
        int nID;
        void (*send)(HWND hDlg, HWND hControl, int nID);
    } rows[] = {
        {"BM_CLICK on Normal", IDC_MODE_NORMAL, [](HWND, HWND hControl, int) { ::SendMessageW(hControl, BM_CLICK, 0, 0); }},
        {"BM_CLICK on Start", IDC_START, [](HWND, HWND hControl, int) { ::SendMessageW(hControl, BM_CLICK, 0, 0); }},
        {"BM_CLICK on ...", IDC_BROWSE, [](HWND, HWND hControl, int) { ::SendMessageW(hControl, BM_CLICK, 0, 0); }},
        {"BM_CLICK on Service", IDC_MODE_SERVICE, [](HWND, HWND hControl, int) { ::SendMessageW(hControl, BM_CLICK, 0, 0); }},
        {"queued BN_CLICKED of Normal", IDC_MODE_NORMAL,
         [](HWND hDlg, HWND hControl, int nID) {
             ::PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(nID, BN_CLICKED), reinterpret_cast<LPARAM>(hControl));
         }},
        {"command naming Start", IDC_START,
         [](HWND hDlg, HWND, int nID) { ::PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(nID, 0), 0); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_FALSE(Enabled(row.nID));
        row.send(Dlg(), Item(row.nID), row.nID);
        m_gui.Flush();
        EXPECT_TRUE(WaitUntilIdle());
        EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
        EXPECT_TRUE(IsServiceMode());
        ExpectRunModeButtons(true);
        ExpectLayout(CDepotwardenDlg::LayoutRunning);
        EXPECT_EQ(TrayTip(), tip);
        EXPECT_TRUE(Shown().empty()) << "a box was shown";
    }
    Click(IDC_STOP);
    EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_STOPPED));
}
