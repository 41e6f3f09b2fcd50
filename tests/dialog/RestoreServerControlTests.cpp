// The main dialog's server control, which the backups dialog's restore
// stops and starts the server through: in either run mode it goes the way
// of the Stop and Start buttons (the controls show it), tells its end to
// the done it was given, once, and shows no box of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "ServerControlFixture.h"
#include "Services.h"
#include "StandinServer.h"
#include "WindowActions.h"
#include "resource.h"

using namespace testsupport;

namespace {

// The ends a done was told of, read from the test's thread.
struct Ends {
    std::atomic<int> nCalls{0};
    std::atomic<bool> bSucceeded{false};
};

}  // namespace

class RestoreServerControlTest : public ServerControlTest {
protected:
    bool Running()
    {
        bool bRunning = false;
        OnGui([&](TestDepotwardenDlg& dlg) { bRunning = dlg.ServerControl().IsServerRunning(); });
        return bRunning;
    }
    // Stops (or starts) through the control and waits for the done.
    void Through(bool bStart, const std::shared_ptr<Ends>& ends)
    {
        OnGui([&](TestDepotwardenDlg& dlg) {
            auto done = [ends](const CServerResult& result) {
                ends->bSucceeded = result.Succeeded();
                ++ends->nCalls;
            };
            if (bStart) {
                dlg.ServerControl().StartServer(done);
            } else {
                dlg.ServerControl().StopServer(done);
            }
        });
        ASSERT_TRUE(WaitUntil([&] { return ends->nCalls > 0; }, 60000));
        ASSERT_TRUE(WaitUntilIdle());
        EXPECT_EQ(ends->nCalls, 1);
        EXPECT_TRUE(ends->bSucceeded);
    }
    // A running server stopped and started again through the control.
    void StopAndStartAgain()
    {
        ASSERT_TRUE(Running());
        Through(false, std::make_shared<Ends>());
        ExpectLayout(CDepotwardenDlg::LayoutStopped);
        EXPECT_FALSE(Running());
        EXPECT_FALSE(PortAccepts(Port())) << "the port is free once the stop is told";
        // Stopping a stopped server ends at once, well.
        Through(false, std::make_shared<Ends>());

        Through(true, std::make_shared<Ends>());
        ExpectLayout(CDepotwardenDlg::LayoutRunning);
        EXPECT_TRUE(Running());
        std::string output;
        EXPECT_TRUE(SvnList(Port(), "repo", &output)) << output;
        ExpectBoxes({});
    }
};

TEST_F(RestoreServerControlTest, NormalRunMode)
{
    StartDialogWith(Repos().Path(), PortText());
    Click(IDC_START);
    ClearBoxes();
    StopAndStartAgain();
}

TEST_F(RestoreServerControlTest, ServiceRunMode)
{
    StartDialogWith(Repos().Path(), PortText());
    SwitchToServiceChoosingStandin();
    Click(IDC_START);
    ASSERT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
    ClearBoxes();
    StopAndStartAgain();
    EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
}
