// A start shows "running" only once the server answers: a port that another
// program listens on is refused before any server starts (in both run
// modes, with the owner named as the system's listener table reports it),
// and a slow server is shown running only once it greets.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ChildProcess.h"
#include "FixedListenerTable.h"
#include "LinuxCommand.h"
#include "LoopbackListener.h"
#include "Services.h"
#include "UnixPath.h"
#include "WatchFixture.h"
#include "dialog/Messages.h"
#include "resource.h"
#include "network/PortOwner.h"

using namespace testsupport;

class ReadinessTest : public ServerWatchTest {
protected:
    void TearDown() override
    {
        SetListenerTable(nullptr);
        ServerWatchTest::TearDown();
    }

    // Clicks Start and checks that it was refused for the port with the
    // owner's description: one message in the Normal run mode, then "Cannot
    // Start Service" in the Service run mode; no server was started.
    void ExpectPortRefused(bool bService, const std::wstring& owner)
    {
        ClearBoxes();
        Click(IDC_START);
        std::vector<ExpectedBox> boxes = {ExpectedBox::Message(
            L"Port " + PortText() + L" is already in use by " + owner +
                L".\r\n\r\nChoose another port or stop that program.",
            L"Error")};
        if (bService) boxes.push_back(ExpectedBox::Message(msg::kCannotStartService, L"depotwarden"));
        ExpectBoxes(boxes);
        EXPECT_TRUE(ServerStarts().empty()) << "no server was started";
        EXPECT_EQ(TrayTip(), bService ? L"SVNSERVE service is Stopped" : L"SVNSERVE is Stopped");
        EXPECT_TRUE(Enabled(IDC_START));
        EXPECT_FALSE(Enabled(IDC_STOP));
        if (bService) {
            EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_STOPPED));
        }
    }

    void StartDialogIn(bool bService)
    {
        if (bService) {
            StartDialogWithService();
        } else {
            StoreServerSettings();
            StartDialog();
        }
    }
};

// The owner as the listener table names it; where there is no table, a test
// bind decides and the owner stays unnamed.
TEST_F(ReadinessTest, PortOwnerIsNamedInTheRefusal)
{
    struct Row {
        const char* name;
        std::vector<ListenerEntry> entries;
        BOOL bTable;
        bool bRealListener;
        std::wstring owner;
    };
    const Row rows[] = {
        {"a named process", {{Port(), ::GetCurrentProcessId()}}, TRUE, false,
         OwnImageName() + L" (process " + std::to_wstring(::GetCurrentProcessId()) + L")"},
        {"the system", {{Port() + 1, 1234}, {Port(), 4}}, TRUE, false, L"System (process 4)"},
        {"an owner the table does not name", {{Port(), 0}}, TRUE, false, L"another program"},
        {"no table, a listener found by the test bind", {}, FALSE, true, L"another program"},
    };
    for (bool bService : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << (bService ? ", Service" : ", Normal"));
            FixedListenerTable table(row.entries, row.bTable);
            SetListenerTable(&table);
            std::unique_ptr<LoopbackListener> listener;
            if (row.bRealListener) {
                listener.reset(new LoopbackListener(Port()));
                ASSERT_TRUE(listener->Listening());
            }
            StartDialogIn(bService);
            ExpectPortRefused(bService, row.owner);
            EndDialog();
            SetListenerTable(nullptr);
            ResetMachineState();
            Standin().ClearLog();
        }
    }
}

// Without a table and without a listener the test bind finds the port free
// and the server starts.
TEST_F(ReadinessTest, WithoutTableAFreePortStarts)
{
    FixedListenerTable table({}, FALSE);
    SetListenerTable(&table);
    StartDialogAndServer();
    EXPECT_TRUE(SvnList(Port(), "repo"));
    EXPECT_TRUE(Shown().empty());
}

// The case the check exists for: the real Subversion server already serves
// the port (svnserve's SO_REUSEADDR would let ours bind it on Windows). The
// start is refused and the server that was there goes on serving.
TEST_F(ReadinessTest, PortServedByAnotherSvnserveIsRefusedInBothModes)
{
    LinuxProcess other;
    ASSERT_TRUE(other.Start("exec /usr/bin/svnserve -d --foreground --listen-host 127.0.0.1 --listen-port " +
                            std::to_string(Port()) + " -r " + ShellQuote(UnixPathOf(Repos().Path()))))
        << Utf8Of(other.Failure());
    ASSERT_TRUE(WaitUntil([this] { return PortAccepts(Port()); }, 10000)) << other.ReadNewError();
    for (bool bService : {false, true}) {
        SCOPED_TRACE(bService ? "Service" : "Normal");
        StartDialogIn(bService);
        // Wine's table lists Linux listeners without their owner.
        ExpectPortRefused(bService, L"another program");
        EndDialog();
        ResetMachineState();
        EXPECT_TRUE(SvnList(Port(), "repo")) << "the other server still serves";
    }
}

// A server that takes its time is shown running only once it greets: the
// moment Start has returned, the real client gets an answer.
TEST_F(ReadinessTest, SlowServerIsShownRunningOnlyOnceItAnswers)
{
    const DWORD dwDelayMs = 1500;
    Standin().SetMode("delay " + std::to_string(dwDelayMs));
    for (bool bService : {false, true}) {
        SCOPED_TRACE(bService ? "Service" : "Normal");
        StartDialogIn(bService);
        const DWORD dwStart = ::GetTickCount();
        Click(IDC_START);
        const DWORD dwTook = ::GetTickCount() - dwStart;
        ASSERT_TRUE(Shown().empty()) << Describe(Shown().front()).c_str();
        ASSERT_EQ(TrayTip(), bService ? ServiceRunningTip() : NormalRunningTip());
        EXPECT_TRUE(SvnList(Port(), "repo")) << "running while the server does not answer";
        EXPECT_GE(dwTook, dwDelayMs) << "Start returned before the server could answer";
        ExpectLayout(CDepotwardenDlg::LayoutRunning);
        EndDialog();
        ResetMachineState();
        // The child ends with the program and the service with its removal,
        // but the port is free only once the process is gone; the next
        // round's start checks the port.
        EXPECT_TRUE(PortRefusesWithin(Port(), 5000)) << "the server was not ended";
    }
}

// With port 0 the server listens on a port of the system's choice, which no
// client can be sent to: a server that stays up a moment counts as running.
TEST_F(ReadinessTest, PortZeroCountsAsRunningOnceTheServerStaysUp)
{
    StoreServerSettings();
    StoreSetting(L"ListenPort", L"0");
    StartDialog();
    Click(IDC_START);
    EXPECT_EQ(TrayTip(), NormalRunningTip());
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    EXPECT_NE(ServerProcessId(), 0u);
    EXPECT_TRUE(Shown().empty());
    Click(IDC_STOP);
    EXPECT_EQ(TrayTip(), L"SVNSERVE is Stopped");
}
