// Starts that wait for a slow server never stop the dialog's message loop:
// the dialog answers within 100 ms and is never seen as hung, shows the
// server starting with nothing to click that would begin a second operation,
// ignores a second click, and ends at once on Exit.
#include <gtest/gtest.h>

#include "MessageFormat.h"
#include "ServerControlFixture.h"
#include "Services.h"
#include "dialog/Messages.h"
#include "resource.h"

using namespace testsupport;

namespace {

// How long each check watches the dialog while the start waits.
constexpr DWORD kWatchMs = 2500;
constexpr UINT kAnswerTimeoutMs = 100;

}  // namespace

class ResponsivenessTest : public ServerControlTest {
protected:
    void TearDown() override
    {
        CServerController::s_nAnswerTimeoutMs = 10000;
        ServerControlTest::TearDown();
    }

    // Watches the dialog for dwMs: every 50 ms a WM_NULL must be answered
    // within 100 ms, the window must never count as hung, and the controls
    // that would begin another operation stay disabled.
    void ExpectResponsiveWhileStarting(DWORD dwMs, const std::wstring& startingTip)
    {
        const DWORD dwStart = ::GetTickCount();
        int nChecks = 0;
        DWORD dwSlowest = 0;
        while (::GetTickCount() - dwStart < dwMs) {
            DWORD_PTR result = 0;
            const DWORD dwSent = ::GetTickCount();
            const LRESULT lAnswered = ::SendMessageTimeoutW(Dlg(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_NORMAL,
                                                            kAnswerTimeoutMs, &result);
            const DWORD dwTook = ::GetTickCount() - dwSent;
            if (dwTook > dwSlowest) dwSlowest = dwTook;
            EXPECT_NE(lAnswered, 0) << "no answer within " << kAnswerTimeoutMs << " ms, check " << nChecks;
            EXPECT_FALSE(::IsHungAppWindow(Dlg()));
            ++nChecks;
            ::Sleep(50);
        }
        RecordProperty("SlowestAnswerMs", static_cast<int>(dwSlowest));
        EXPECT_EQ(TrayTip(), startingTip.substr(0, 127));
        for (int nID : {IDC_START, IDC_STOP, IDC_REPOSITORY, IDC_BROWSE, IDC_PORT, IDC_MODE_NORMAL, IDC_MODE_SERVICE}) {
            EXPECT_FALSE(Enabled(nID)) << "control " << nID << " while starting";
        }
        for (int nID : {IDC_EXIT, IDC_HIDE}) EXPECT_TRUE(Enabled(nID)) << "control " << nID;
    }
};

TEST_F(ResponsivenessTest, ServerThatNeverGreets)
{
    const std::wstring root = Repos().Path();
    CServerController::s_nAnswerTimeoutMs = 4000;
    Standin().SetMode("silent");
    StartDialogWith(root, PortText());

    ClickWithoutWaiting(IDC_START);
    ASSERT_TRUE(WaitUntil([&] { return DialogBusy(); }, 5000));
    // A second click is ignored; the button is disabled, so it is posted.
    ClickWithoutWaiting(IDC_START);
    ExpectResponsiveWhileStarting(kWatchMs, L"SVNSERVE is Starting, Repository : " + root);

    ASSERT_TRUE(WaitUntilIdle());
    ExpectBoxes({ExpectedBox::Message(Fmt(msg::kServerDidNotAnswer, Port(), 4ul), L"Error")});
    ExpectLayout(CDepotwardenDlg::LayoutStopped);
    EXPECT_EQ(TrayTip(), L"SVNSERVE is Stopped");
    EXPECT_EQ(ServerStarts().size(), 1u) << "one server for the two clicks";
    EXPECT_TRUE(PortRefusesWithin(Port(), 3000)) << "the server that did not answer was ended";
}

TEST_F(ResponsivenessTest, ServiceThatTakesLongBeforeItReports)
{
    const std::wstring root = Repos().Path();
    ASSERT_TRUE(CreateTestService(ServiceBinaryPath(Standin().ExePath(), root, PortText()), SERVICE_DEMAND_START));
    Standin().SetMode("delay 4000");
    StartDialogWith(root, PortText());
    ASSERT_TRUE(IsServiceMode());

    ClickWithoutWaiting(IDC_START);
    ASSERT_TRUE(WaitUntil([&] { return DialogBusy(); }, 5000));
    ClickWithoutWaiting(IDC_START);
    ExpectResponsiveWhileStarting(kWatchMs, L"SVNSERVE service is Starting, Repository : " + root);

    ASSERT_TRUE(WaitUntilIdle());
    ExpectBoxes({});
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    EXPECT_EQ(TrayTip(), (L"SVNSERVE service is Running, Repository : " + root).substr(0, 127));
    std::string output;
    EXPECT_TRUE(SvnList(Port(), "repo", &output)) << output;
    Click(IDC_STOP);
    EXPECT_TRUE(WaitForServiceState(SERVICE_STOPPED, 10000));
}

// Exit during a start ends the program at once: a server child with it; a
// service start that is on its way goes on under the service manager.
TEST_F(ResponsivenessTest, ExitDuringAStartEndsAtOnce)
{
    for (bool bService : {false, true}) {
        SCOPED_TRACE(bService ? "service" : "child process");
        const std::wstring root = Repos().Path();
        if (bService) {
            ASSERT_TRUE(
                CreateTestService(ServiceBinaryPath(Standin().ExePath(), root, PortText()), SERVICE_DEMAND_START));
            Standin().SetMode("delay 4000");
        } else {
            Standin().SetMode("silent");
        }
        StartDialogWith(root, PortText());
        ClickWithoutWaiting(IDC_START);
        ASSERT_TRUE(WaitUntil([&] { return DialogBusy(); }, 5000));
        const DWORD dwChild = bService ? 0 : ServerProcessId();
        ::Sleep(300);

        const DWORD dwExit = ::GetTickCount();
        ::PostMessageW(Dlg(), WM_COMMAND, ID_TRAY_EXIT, 0);
        EXPECT_TRUE(m_gui.Join(3000)) << "Exit waited for the start";
        RecordProperty(bService ? "ServiceExitMs" : "ChildExitMs", static_cast<int>(::GetTickCount() - dwExit));
        if (!bService) {
            ASSERT_NE(dwChild, 0u);
            EXPECT_TRUE(ProcessEnded(dwChild, 2000)) << "the server child ends with the program";
        }
        EXPECT_TRUE(Shown().empty());
        ResetMachineState();
        Standin().SetMode("");
    }
}
