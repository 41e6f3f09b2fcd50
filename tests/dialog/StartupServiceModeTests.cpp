// Start-up with the "svnserve" service in place: the dialog comes up in the
// Service run mode and shows the service's state and start type, whatever the
// autostart setting and the Run value say, and hides when the service starts
// with Windows. A service that is still starting is asked again for a bounded
// time only.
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
        m_nSavedTimeout = CDepotwardenDlg::s_nServiceInterrogateTimeout;
        StoreServerSettings();
        // What the Normal run mode would act on: none of it may be touched.
        StoreSettingInt(settings::kAutorun, 1);
        PutMachineRunValue(kStaleRunValue);
    }

    void TearDown() override
    {
        CDepotwardenDlg::s_nServiceInterrogateTimeout = m_nSavedTimeout;
        StartupTest::TearDown();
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
    DWORD m_nSavedTimeout = 0;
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

// The stand-in service cannot be paused, so this manager answers the
// interrogation as a paused service would; every other call reaches the
// real service.
class PausedServiceManager : public FailingServiceManager {
public:
    BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) override
    {
        BOOL bResult = FailingServiceManager::ControlService(hService, dwControl, lpServiceStatus);
        if (dwControl != SERVICE_CONTROL_INTERROGATE) return bResult;
        lpServiceStatus->dwCurrentState = SERVICE_PAUSED;
        lpServiceStatus->dwControlsAccepted = SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_STOP;
        ::SetLastError(ERROR_SUCCESS);
        return TRUE;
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
        EXPECT_GE(scm.Calls(ScmCall::ControlService), 1);
        EXPECT_EQ(static_cast<DWORD>(SERVICE_CONTROL_INTERROGATE), scm.LastCall(ScmCall::ControlService).dwControl);
        EXPECT_TRUE(Shown().empty());
        ExpectNormalModeStateUntouched();
        EndDialog();
    }
}

// A service still starting, or one whose interrogation reports nothing.
struct PendingRow {
    const char* name;
    const char* standinMode;    // the stand-in's mode while it starts
    bool bFailInterrogation;    // every interrogation fails without a state
    DWORD dwTimeout;            // the interrogation's bound
    bool bShownRunning;         // what the dialog shows when it is up
    DWORD dwMaxStartupMs;       // how long the start-up may take at most
};

void PrintTo(const PendingRow& row, std::ostream* os) { *os << row.name; }

class StartupPendingServiceTest : public StartupServiceModeTest, public testing::WithParamInterface<PendingRow> {};

TEST_P(StartupPendingServiceTest, InterrogatesAgainWithinItsBound)
{
    const PendingRow& row = GetParam();
    CDepotwardenDlg::s_nServiceInterrogateTimeout = row.dwTimeout;
    m_standin.SetMode(row.standinMode);
    ASSERT_TRUE(MakeService(SERVICE_DEMAND_START, false));
    if (row.standinMode[0] != '\0') {
        ASSERT_TRUE(StartTestService());
        ASSERT_EQ(static_cast<DWORD>(SERVICE_START_PENDING), ServiceState());
    }
    FailingServiceManager scm;
    if (row.bFailInterrogation) scm.FailForArgument(ScmCall::ControlService, SERVICE_CONTROL_INTERROGATE);
    ScopedServiceManager installed(scm);

    DWORD dwStart = ::GetTickCount();
    StartDialog();
    DWORD dwElapsed = ::GetTickCount() - dwStart;

    EXPECT_LT(dwElapsed, row.dwMaxStartupMs) << "the start-up waited too long for the service";
    EXPECT_GE(scm.Calls(ScmCall::ControlService), 2) << "asked again while no final state came";
    ExpectRunMode(true);
    EXPECT_FALSE(Checked(IDC_AUTORUN));
    EXPECT_TRUE(Visible());
    if (row.bShownRunning) {
        ExpectServiceRunningTray();
        ExpectLayout(Layout::Running);
    } else {
        ExpectServiceStoppedTray();
        ExpectLayout(Layout::Stopped);
    }
    EndDialog();
    // Let a starting service finish, so it can be stopped and removed.
    if (row.standinMode[0] != '\0') {
        EXPECT_TRUE(WaitForServiceState(SERVICE_RUNNING, 60000));
    }
}

const PendingRow kPendingRows[] = {
    // Starts within the bound: the loop waits for it and shows it running.
    {"StartsWithinTheBound", "delay 1500", false, 30000, true, 20000},
    // Still starting when the bound is reached: shown stopped, at once.
    {"StillStartingAtTheBound", "delay 6000", false, 1000, false, 4000},
    // No state at all from the interrogation: shown stopped after the bound.
    {"InterrogationReportsNothing", "", true, 1000, false, 8000},
};

INSTANTIATE_TEST_SUITE_P(Rows, StartupPendingServiceTest, testing::ValuesIn(kPendingRows),
                         [](const testing::TestParamInfo<PendingRow>& info) { return std::string(info.param.name); });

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

// A service the user may not open with all access rights, and a manager
// that cannot be opened, are no service: the Normal run mode, silently.
TEST_F(StartupServiceModeTest, AServiceThatCannotBeOpenedFullyIsNotSeen)
{
    ASSERT_TRUE(MakeService(SERVICE_AUTO_START, true));
    StoreSettingInt(settings::kAutorun, 0);
    struct Way {
        const char* name;
        ScmCall call;
        DWORD dwAccess;
    };
    for (const Way& way : {Way{"service", ScmCall::OpenService, static_cast<DWORD>(SERVICE_ALL_ACCESS)},
                           Way{"manager", ScmCall::OpenSCManager, kAnyArgument}}) {
        SCOPED_TRACE(way.name);
        FailingServiceManager scm;
        scm.FailForArgument(way.call, way.dwAccess, ERROR_ACCESS_DENIED);
        ScopedServiceManager installed(scm);

        StartDialog();

        ExpectRunMode(false);
        EXPECT_FALSE(Checked(IDC_AUTORUN));
        ExpectNormalStoppedTray();
        ExpectLayout(Layout::Stopped);
        EXPECT_TRUE(Visible());
        EXPECT_TRUE(Shown().empty());
        EXPECT_EQ(static_cast<DWORD>(GENERIC_READ), scm.LastCall(ScmCall::OpenSCManager).dwDesiredAccess);
        EndDialog();
    }
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), ServiceState()) << "the service was left alone";
}

}  // namespace
