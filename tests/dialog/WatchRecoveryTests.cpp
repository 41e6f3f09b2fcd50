// The service the dialog creates carries failure actions, so that the
// service manager restarts a server that crashed: three restarts after 5 s,
// 30 s and 60 s, the count reset after a day, and nothing else configured.
#include <gtest/gtest.h>

#include <windows.h>
#include <winsvc.h>

#include <vector>

#include "FailingServiceManager.h"
#include "Services.h"
#include "WatchFixture.h"
#include "dialog/Messages.h"
#include "resource.h"

using namespace testsupport;

namespace {

const SC_ACTION kExpectedActions[] = {{SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 30000}, {SC_ACTION_RESTART, 60000}};

void ExpectRestartActions(const std::vector<SC_ACTION>& actions)
{
    ASSERT_EQ(actions.size(), 3u);
    for (size_t i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(actions[i].Type, kExpectedActions[i].Type) << "action " << i;
        EXPECT_EQ(actions[i].Delay, kExpectedActions[i].Delay) << "action " << i;
    }
}

}  // namespace

class WatchRecoveryTest : public ServerWatchTest {
protected:
    void CreateServiceThroughTheDialog()
    {
        StartDialogWith(Repos().Path(), PortText());
        SwitchToServiceChoosingStandin();
        ExpectBoxes({ExpectedBox::AppMessage(msg::kSelectServer), ExpectedBox::Picker(),
                     ExpectedBox::Message(msg::kSuccessCreateService, L"depotwarden")});
        ASSERT_TRUE(ServiceExists());
    }
};

// What the dialog asks the service manager for (Wine accepts the failure
// actions but keeps none, so they are checked as asked).
TEST_F(WatchRecoveryTest, CreationSetsRestartsOnTheNewService)
{
    FailingServiceManager scm;
    ScopedServiceManager installed(scm);
    CreateServiceThroughTheDialog();

    ASSERT_EQ(scm.Calls(ScmCall::ChangeServiceConfig2), 1) << "one change: the failure actions, no failure flag";
    const ScmCallRecord config2 = scm.LastCall(ScmCall::ChangeServiceConfig2);
    EXPECT_FALSE(config2.bFailed);
    EXPECT_EQ(config2.dwError, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(config2.hObject, scm.LastCall(ScmCall::CreateService).hResult) << "on the service just created";
    EXPECT_EQ(config2.dwInfoLevel, static_cast<DWORD>(SERVICE_CONFIG_FAILURE_ACTIONS));
    EXPECT_EQ(config2.dwResetPeriod, 24u * 60 * 60);
    // Empty texts, not null: a reboot message or command left from an
    // earlier service of the name is cleared.
    EXPECT_TRUE(config2.bRebootMsg);
    EXPECT_EQ(config2.strRebootMsg, L"");
    EXPECT_TRUE(config2.bCommand);
    EXPECT_EQ(config2.strCommand, L"");
    ExpectRestartActions(config2.actions);
}

// Where the service manager keeps failure actions, they read back as set.
TEST_F(WatchRecoveryTest, FailureActionsReadBackWhereTheSystemKeepsThem)
{
    CreateServiceThroughTheDialog();
    SC_HANDLE hScm = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE hService = ::OpenServiceW(hScm, L"svnserve", SERVICE_QUERY_CONFIG);
    ASSERT_NE(hService, nullptr);
    DWORD cbNeeded = 0;
    ::QueryServiceConfig2W(hService, SERVICE_CONFIG_FAILURE_ACTIONS, nullptr, 0, &cbNeeded);
    std::vector<BYTE> buffer(cbNeeded + sizeof(SERVICE_FAILURE_ACTIONSW));
    const BOOL bRead = ::QueryServiceConfig2W(hService, SERVICE_CONFIG_FAILURE_ACTIONS, buffer.data(),
                                              static_cast<DWORD>(buffer.size()), &cbNeeded);
    const DWORD dwError = ::GetLastError();
    ::CloseServiceHandle(hService);
    ::CloseServiceHandle(hScm);
    if (!bRead) {
        GTEST_SKIP() << "the service manager does not give failure actions back (error " << dwError
                     << "); Wine's stores none";
    }
    const auto* pActions = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(buffer.data());
    EXPECT_EQ(pActions->dwResetPeriod, 24u * 60 * 60);
    ExpectRestartActions(std::vector<SC_ACTION>(pActions->lpsaActions, pActions->lpsaActions + pActions->cActions));
}
