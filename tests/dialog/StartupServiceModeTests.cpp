// Start-up with the "svnserve" service in place: the dialog comes up in the
// Service run mode and shows the service's state and start type, whatever the
// autostart setting and the Run value say, and hides when the service starts
// with Windows. A service that is still starting is shown starting at once,
// and its watch settles it.
#include <gtest/gtest.h>

#include <ostream>

#include "FailingServiceManager.h"
#include "StartupFixture.h"

using namespace testsupport;

namespace {

class StartupServiceModeTest : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        StoreServerSettings();
        // What the Normal run mode would act on: none of it may be touched.
        StoreSettingInt(settings::kAutorun, 1);
        PutMachineRunValue(kStaleRunValue);
    }


    void ExpectNormalModeStateUntouched()
    {
        EXPECT_EQ(1u, StoredAutorun());
        std::wstring text;
        EXPECT_TRUE(MachineRunValue(text));
        EXPECT_EQ(kStaleRunValue, text);
        EXPECT_FALSE(UserRunValue(text));
        ExpectStoredText(settings::kRepositoryPath, m_root.Path());
        ExpectStoredText(settings::kListenPort, m_strPort);
    }

    static constexpr const wchar_t* kStaleRunValue = L"\"C:\\Elsewhere\\depotwarden.exe\"";
};

struct ServiceRow {
    const char* name;
    DWORD dwStartType;
    bool bRunning;
    bool bChecked;  // also: hidden
};

void PrintTo(const ServiceRow& row, std::ostream* os) { *os << row.name; }

class StartupServiceStateTest : public StartupServiceModeTest, public testing::WithParamInterface<ServiceRow> {};

TEST_P(StartupServiceStateTest, ShowsTheServiceStateAndStartType)
{
    const ServiceRow& row = GetParam();
    ASSERT_TRUE(MakeService(row.dwStartType, row.bRunning));

    StartDialog();

    ExpectRunMode(true);
    EXPECT_EQ(row.bChecked, Checked(IDC_AUTORUN));
    if (row.bRunning) {
        ExpectServiceRunningTray();
        ExpectLayout(Layout::Running);
    } else {
        ExpectServiceStoppedTray();
        ExpectLayout(Layout::Stopped);
    }
    EXPECT_EQ(!row.bChecked, Visible()) << "an automatic service hides the window at start-up";
    EXPECT_TRUE(m_gui.Running());
    EXPECT_EQ(m_root.Path(), Text(IDC_REPOSITORY));
    EXPECT_EQ(m_strPort, Text(IDC_PORT));
    ExpectTrayDefaultIsOpen();
    EXPECT_TRUE(Shown().empty()) << Describe(Shown().front()).c_str();
    ExpectNormalModeStateUntouched();
    // The start-up neither started nor stopped the service.
    EXPECT_EQ(row.bRunning ? static_cast<DWORD>(SERVICE_RUNNING) : static_cast<DWORD>(SERVICE_STOPPED),
              ServiceState());
}

const ServiceRow kServiceRows[] = {
    {"RunningAutomatic", SERVICE_AUTO_START, true, true},
    {"RunningOnDemand", SERVICE_DEMAND_START, true, false},
    {"StoppedAutomatic", SERVICE_AUTO_START, false, true},
    {"StoppedOnDemand", SERVICE_DEMAND_START, false, false},
    {"StoppedDisabled", SERVICE_DISABLED, false, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, StartupServiceStateTest, testing::ValuesIn(kServiceRows),
                         [](const testing::TestParamInfo<ServiceRow>& info) { return std::string(info.param.name); });

// The stand-in service cannot be paused, so this manager answers status
// queries as for a paused service; every other call reaches the real service.
// The real service is stopped: a watch asking to hear of "stopped" would be
// told at once, which a paused service would never do, so that bit is not
// passed on.
class PausedServiceManager : public FailingServiceManager {
public:
    BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) override
    {
        BOOL bResult = FailingServiceManager::QueryServiceStatus(hService, lpServiceStatus);
        if (!bResult) return bResult;
        lpServiceStatus->dwCurrentState = SERVICE_PAUSED;
        lpServiceStatus->dwControlsAccepted = SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_STOP;
        return TRUE;
    }

    DWORD NotifyServiceStatusChange(SC_HANDLE hService, DWORD dwNotifyMask,
                                    ServiceNotifyRecord* pNotifyBuffer) override
    {
        return FailingServiceManager::NotifyServiceStatusChange(hService, dwNotifyMask & ~kServiceNotifyStopped,
                                                                pNotifyBuffer);
    }
};

TEST_F(StartupServiceModeTest, APausedServiceLeavesTheFirstTrayStateAndEveryControlEnabled)
{
    for (DWORD dwStartType : {SERVICE_DEMAND_START, SERVICE_AUTO_START}) {
        SCOPED_TRACE(testing::Message() << "start type " << dwStartType);
        ResetMachineState();
        StoreServerSettings();
        StoreSettingInt(settings::kAutorun, 1);
        PutMachineRunValue(kStaleRunValue);
        ASSERT_TRUE(MakeService(dwStartType, false));
        PausedServiceManager scm;
        ScopedServiceManager installed(scm);

        StartDialog();

        ExpectRunMode(true);
        const bool bAutomatic = dwStartType == SERVICE_AUTO_START;
        EXPECT_EQ(bAutomatic, Checked(IDC_AUTORUN));
        ExpectTray(L"Subversion Depotwarden", 0);
        ExpectLayout(Layout::AllEnabled);
        EXPECT_EQ(!bAutomatic, Visible());
        EXPECT_EQ(0, scm.Calls(ScmCall::ControlService)) << "the start-up sends the service nothing";
        EXPECT_TRUE(Shown().empty());
        ExpectNormalModeStateUntouched();
        EndDialog();
    }
}

// A service still starting is shown starting as soon as the dialog is up,
// with nothing to click that would start another operation; the watch then
// shows it running. One whose status cannot be read at all counts as stopped.
TEST_F(StartupServiceModeTest, AStartingServiceIsShownStartingAndThenRunning)
{
    m_standin.SetMode("delay 3000");
    ASSERT_TRUE(MakeService(SERVICE_DEMAND_START, false));
    ASSERT_TRUE(StartTestService());
    ASSERT_EQ(static_cast<DWORD>(SERVICE_START_PENDING), ServiceState());

    const DWORD dwStart = ::GetTickCount();
    StartDialog();
    EXPECT_LT(::GetTickCount() - dwStart, 2500u) << "the start-up does not wait for the service";

    ExpectRunMode(true);
    EXPECT_TRUE(Visible());
    if (ServiceState() == SERVICE_START_PENDING) {
        EXPECT_EQ(TrayRecord().szTip, L"SVNSERVE service is Starting, Repository : " + m_root.Path());
        for (int nID : {IDC_START, IDC_STOP, IDC_REPOSITORY, IDC_BROWSE, IDC_PORT, IDC_MODE_NORMAL, IDC_MODE_SERVICE}) {
            EXPECT_FALSE(Enabled(nID)) << "control " << nID;
        }
    }
    EXPECT_TRUE(WaitUntil(
        [&] {
            m_gui.Flush();
            return std::wstring(TrayRecord().szTip).find(L"service is Running") != std::wstring::npos;
        },
        60000));
    ExpectServiceRunningTray();
    ExpectLayout(Layout::Running);
    EXPECT_TRUE(Shown().empty());
    EndDialog();
}

TEST_F(StartupServiceModeTest, AServiceWhoseStatusCannotBeReadCountsAsStopped)
{
    ASSERT_TRUE(MakeService(SERVICE_DEMAND_START, true));
    FailingServiceManager scm;
    scm.Fail(ScmCall::QueryServiceStatus);
    ScopedServiceManager installed(scm);

    StartDialog();

    ExpectRunMode(true);
    ExpectServiceStoppedTray();
    ExpectLayout(Layout::Stopped);
    EXPECT_TRUE(Shown().empty());
    EndDialog();
}

TEST_F(StartupServiceModeTest, AFailedConfigurationQueryCountsAsNotAutomatic)
{
    ASSERT_TRUE(MakeService(SERVICE_AUTO_START, false));
    FailingServiceManager scm;
    scm.Fail(ScmCall::QueryServiceConfig);
    ScopedServiceManager installed(scm);

    StartDialog();

    ExpectRunMode(true);
    EXPECT_FALSE(Checked(IDC_AUTORUN));
    EXPECT_TRUE(Visible());
    ExpectServiceStoppedTray();
    EXPECT_EQ(4096u, scm.LastCall(ScmCall::QueryServiceConfig).dwBufSize);
    EndDialog();
}

// The service is found with query rights alone, as a user without
// administrative rights has them: a service that may not be opened with all
// access is still seen. One that cannot be opened at all, and a manager that
// cannot be opened, are no service: the Normal run mode, silently.
TEST_F(StartupServiceModeTest, TheServiceIsFoundWithQueryRightsAlone)
{
    ASSERT_TRUE(MakeService(SERVICE_AUTO_START, true));
    StoreSettingInt(settings::kAutorun, 0);
    struct Way {
        const char* name;
        ScmCall call;
        DWORD dwAccess;
        bool bSeen;
    };
    for (const Way& way : {Way{"all access refused", ScmCall::OpenService, static_cast<DWORD>(SERVICE_ALL_ACCESS), true},
                           Way{"service refused", ScmCall::OpenService, kAnyArgument, false},
                           Way{"manager refused", ScmCall::OpenSCManager, kAnyArgument, false}}) {
        SCOPED_TRACE(way.name);
        FailingServiceManager scm;
        scm.FailForArgument(way.call, way.dwAccess, ERROR_ACCESS_DENIED);
        ScopedServiceManager installed(scm);

        StartDialog();

        ExpectRunMode(way.bSeen);
        EXPECT_EQ(way.bSeen, Checked(IDC_AUTORUN));
        if (way.bSeen) {
            ExpectServiceRunningTray();
            ExpectLayout(Layout::Running);
            EXPECT_FALSE(Visible());
        } else {
            ExpectNormalStoppedTray();
            ExpectLayout(Layout::Stopped);
            EXPECT_TRUE(Visible());
        }
        EXPECT_TRUE(Shown().empty());
        EXPECT_EQ(static_cast<DWORD>(SC_MANAGER_CONNECT), scm.LastCall(ScmCall::OpenSCManager).dwDesiredAccess);
        EndDialog();
    }
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), ServiceState()) << "the service was left alone";
}


// A service that Windows is deleting, and waits to remove until whatever
// holds it open lets go, can neither be changed nor started: the start-up
// does not take it over, comes up in the Normal run mode and says why. The
// service manager marks it in the service's key, and its answers may say so.
TEST_F(StartupServiceModeTest, AServiceBeingDeletedIsNotTakenOver)
{
    struct Way {
        const char* name;
        bool bFlagInKey;
        ScmCall failing;  // fails with ERROR_SERVICE_MARKED_FOR_DELETE unless the key says it
    };
    for (const Way& way : {Way{"flag in the service's key", true, ScmCall::OpenService},
                           Way{"opening it", false, ScmCall::OpenService},
                           Way{"its status", false, ScmCall::QueryServiceStatus},
                           Way{"its configuration", false, ScmCall::QueryServiceConfig}}) {
        SCOPED_TRACE(way.name);
        ResetMachineState();
        StoreServerSettings();
        StoreSettingInt(settings::kAutorun, 0);
        // Automatic: taken over, it would hide the window.
        ASSERT_TRUE(MakeService(SERVICE_AUTO_START, false));
        if (way.bFlagInKey) {
            ASSERT_TRUE(WriteRegDword(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\svnserve",
                                      L"DeleteFlag", 1));
        }
        FailingServiceManager scm;
        if (!way.bFlagInKey) scm.Fail(way.failing, ERROR_SERVICE_MARKED_FOR_DELETE);
        ScopedServiceManager installed(scm);
        Answerer().ClearShown();
        Expect(Answer::Press());

        StartDialog();

        ExpectRunMode(false);
        EXPECT_FALSE(Checked(IDC_AUTORUN));
        ExpectNormalStoppedTray();
        ExpectLayout(Layout::Stopped);
        EXPECT_TRUE(Visible());
        const std::vector<ShownDialog> shown = Shown();
        ASSERT_EQ(1u, shown.size());
        ExpectMessageBox(shown[0], msg::kServiceBeingRemoved, L"depotwarden", MB_ICONINFORMATION, Dlg());
        // Not watched either: a handle of ours would keep it from going.
        EXPECT_EQ(0, scm.Calls(ScmCall::NotifyServiceStatusChange));
        EXPECT_EQ(0, scm.OpenHandles());
        EndDialog();
    }
}


// A manager whose OpenSCManager waits until the test lets it go: the
// start-up's question to the service manager stays unanswered meanwhile.
class HeldServiceManager : public FailingServiceManager {
public:
    HeldServiceManager() : m_hRelease(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~HeldServiceManager() override
    {
        Release();
        ::CloseHandle(m_hRelease);
    }
    void Release() { ::SetEvent(m_hRelease); }

    SC_HANDLE OpenSCManager(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess) override
    {
        ::WaitForSingleObject(m_hRelease, 30000);
        return FailingServiceManager::OpenSCManager(lpMachineName, lpDatabaseName, dwDesiredAccess);
    }

private:
    HANDLE m_hRelease;
};

TEST_F(StartupServiceModeTest, TheDialogShowsBeforeTheServiceManagerAnswersAndTakesTheRunModeWhenItDoes)
{
    ASSERT_TRUE(MakeService(SERVICE_DEMAND_START, false));
    HeldServiceManager scm;
    ScopedServiceManager installed(scm);

    ShowDialog();

    // Shown with the stored settings, and nothing of a run mode as fact:
    // neither is checked, the tray has its first neutral look, and nothing
    // that acts on a run mode can be used.
    EXPECT_TRUE(Visible());
    EXPECT_EQ(m_root.Path(), Text(IDC_REPOSITORY));
    EXPECT_EQ(m_strPort, Text(IDC_PORT));
    EXPECT_FALSE(Checked(IDC_MODE_NORMAL));
    EXPECT_FALSE(Checked(IDC_MODE_SERVICE));
    ExpectTray(msg::kTrayInitialTip, 0);
    for (int nID : {IDC_START, IDC_STOP, IDC_REPOSITORY, IDC_BROWSE, IDC_PORT, IDC_MODE_NORMAL, IDC_MODE_SERVICE,
                    IDC_AUTORUN}) {
        EXPECT_FALSE(Enabled(nID)) << "control " << nID;
    }
    EXPECT_TRUE(DialogBusy());
    // A Start that arrives meanwhile (posted, as another program may) is
    // not acted on.
    ClickWithoutWaiting(IDC_START);
    m_gui.Flush();
    EXPECT_TRUE(DialogBusy());

    scm.Release();
    ASSERT_TRUE(WaitUntilIdle());
    ExpectRunMode(true);
    ExpectServiceStoppedTray();
    ExpectLayout(Layout::Stopped);
    EXPECT_FALSE(Checked(IDC_AUTORUN));
    EXPECT_TRUE(Visible());
    EXPECT_TRUE(Shown().empty()) << Describe(Shown().front()).c_str();
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), ServiceState());
    ExpectNormalModeStateUntouched();
}

}  // namespace
