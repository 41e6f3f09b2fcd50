// Starts and stops in the Service run mode that are refused or fail: the
// messages in order, the layout afterwards, and that no service is left
// running. The service manager's refusals come from a stand-in manager,
// since Wine grants everything.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "FailingServiceManager.h"
#include "LoopbackListener.h"
#include "MessageFormat.h"
#include "ServerControlFixture.h"
#include "Services.h"
#include "WindowActions.h"
#include "dialog/Messages.h"
#include "resource.h"

using namespace testsupport;

namespace {

std::wstring SystemText(DWORD dwError)
{
    return AfxFormatSystemError(dwError).GetString();
}

}  // namespace

class ServerControlServiceFailureTest : public ServerControlTest {
protected:
    // The service as a Service-mode click would have made it, the settings of
    // that moment, and the dialog started on it (Service run mode, stopped).
    void StartDialogOnService()
    {
        m_root = Repos().Path();
        m_exe = Standin().ExePath();
        ASSERT_TRUE(CreateTestService(ServiceBinaryPath(m_exe, m_root, PortText()), SERVICE_DEMAND_START));
        StoreSetting(L"svnserve", m_exe);
        StoreSetting(L"RepositoryPath", m_root);
        StoreSetting(L"ListenPort", PortText());
        StartDialog();
        ASSERT_TRUE(IsServiceMode());
        ExpectRunModeButtons(true);
        ExpectLayout(CDepotwardenDlg::LayoutStopped);
    }

    void InstallFailingManager()
    {
        m_scm.reset(new FailingServiceManager);
        m_installed.reset(new ScopedServiceManager(*m_scm));
    }

    void RemoveFailingManager()
    {
        m_installed.reset();
        m_scm.reset();
    }

    void TearDown() override
    {
        RemoveFailingManager();
        ServerControlTest::TearDown();
    }

    std::wstring m_root;
    std::wstring m_exe;
    std::unique_ptr<FailingServiceManager> m_scm;
    std::unique_ptr<ScopedServiceManager> m_installed;
};

TEST_F(ServerControlServiceFailureTest, RefusedAndFailedStartsTellWhyAndLeaveNoServiceRunning)
{
    struct Row {
        const char* name;
        std::function<void()> act;  // after the dialog is up, before Start
        std::function<std::wstring()> reason;
        bool bPortEmptied;
    };
    const Row rows[] = {
        {"port above 65535", [&] { Type(IDC_PORT, L"70000"); }, [] { return std::wstring(msg::kPortRange); }, true},
        {"root with a double quote", [&] { Type(IDC_REPOSITORY, m_root + L"\\a\"b"); },
         [] { return std::wstring(msg::kRootHasQuote); }, false},
        {"the manager cannot be opened",
         [&] {
             InstallFailingManager();
             m_scm->Fail(ScmCall::OpenSCManager);
         },
         [] { return std::wstring(msg::kCannotOpenScm); }, false},
        {"binary path too long", [&] { Type(IDC_REPOSITORY, m_root + L"\\" + std::wstring(1800, L'r')); },
         [&] {
             const std::wstring longRoot = m_root + L"\\" + std::wstring(1800, L'r');
             const int nLength = static_cast<int>(ServiceBinaryPath(m_exe, longRoot, PortText()).size());
             return Fmt(msg::kCommandLineTooLong, nLength, 1800);
         },
         false},
        // A service could not tell why it did not start: the program looks first.
        {"the root does not exist", [&] { Type(IDC_REPOSITORY, m_root + L"\\gone"); },
         [&] { return Fmt(msg::kRootMissing, (m_root + L"\\gone").c_str()); }, false},
        {"the service is gone",
         [&] {
             InstallFailingManager();
             m_scm->Fail(ScmCall::OpenService, ERROR_SERVICE_DOES_NOT_EXIST);
         },
         [] { return std::wstring(msg::kServiceStartFailed) + L"\r\n\r\n" + SystemText(ERROR_SERVICE_DOES_NOT_EXIST); },
         false},
        {"the service stops without ever running", [&] { Standin().SetMode("exit 0 svnserve: cannot serve"); },
         [] { return Fmt(msg::kServiceStoppedDuringStart, 0ul, 0ul); }, false},
        {"the service runs but never answers",
         [&] {
             Standin().SetMode("silent");
             CServerController::s_nAnswerTimeoutMs = 1500;
         },
         [&] { return Fmt(msg::kServiceNotAnswering, Port(), 2ul); }, false},
        {"the service does not reach running in time",
         [&] {
             Standin().SetMode("delay 3000");
             CServerController::s_nAnswerTimeoutMs = 1500;
         },
         [] { return std::wstring(msg::kServiceStartFailed); }, false},
        {"the service's status cannot be read",
         [&] {
             InstallFailingManager();
             m_scm->Fail(ScmCall::QueryServiceStatus, ERROR_ACCESS_DENIED);
         },
         [] { return std::wstring(msg::kServiceStartFailed) + L"\r\n\r\n" + SystemText(ERROR_ACCESS_DENIED); },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartDialogOnService();
        row.act();
        ClearBoxes();
        Click(IDC_START);
        ExpectBoxes({ExpectedBox::Message(row.reason(), L"Error"),
                     ExpectedBox::Message(msg::kCannotStartService, L"depotwarden")});
        RemoveFailingManager();
        EXPECT_EQ(Text(IDC_PORT).empty(), row.bPortEmptied);
        // No service is left starting or running, and the dialog goes on
        // showing it stopped.
        EXPECT_TRUE(WaitForServiceState(SERVICE_STOPPED, 10000));
        EXPECT_TRUE(PortRefusesWithin(Port(), 3000));
        ::Sleep(500);
        m_gui.Flush();
        ExpectLayout(CDepotwardenDlg::LayoutStopped);
        EXPECT_EQ(TrayTip(), L"SVNSERVE service is Stopped");
        EndDialog();
        ResetMachineState();
        Standin().SetMode("");
        CServerController::s_nAnswerTimeoutMs = 10000;
    }
}

TEST_F(ServerControlServiceFailureTest, PortHeldByAnotherProgramIsRefusedBeforeTheServiceStarts)
{
    LoopbackListener listener(Port());
    ASSERT_TRUE(listener.Listening());

    StartDialogOnService();
    ClearBoxes();
    Click(IDC_START);
    std::vector<ShownDialog> shown = Shown();
    ASSERT_EQ(shown.size(), 2u);
    const std::wstring head = L"Port " + PortText() + L" is already in use by ";
    EXPECT_EQ(shown[0].text.substr(0, head.size()), head);
    EXPECT_EQ(shown[0].caption, L"Error");
    ExpectMessageBox(shown[1], msg::kCannotStartService, L"depotwarden", 0, Dlg());
    EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_STOPPED)) << "the service was not started";
    ExpectLayout(CDepotwardenDlg::LayoutStopped);
}

// Stop without the manager keeps the running layout; the service runs on.
TEST_F(ServerControlServiceFailureTest, StopWithoutTheManagerKeepsTheServiceAndTheRunningLayout)
{
    StartDialogOnService();
    Click(IDC_START);
    ASSERT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
    InstallFailingManager();
    m_scm->Fail(ScmCall::OpenSCManager);
    ClearBoxes();
    Click(IDC_STOP);
    ExpectBoxes({ExpectedBox::Message(msg::kCannotOpenScm, L"Error"),
                 ExpectedBox::Message(msg::kCannotStopService, L"depotwarden")});
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    EXPECT_EQ(TrayTip(), (L"SVNSERVE service is Running, Repository : " + m_root).substr(0, 127));
    EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));

    // With the manager back, Stop stops it.
    RemoveFailingManager();
    ClearBoxes();
    Click(IDC_STOP);
    ExpectBoxes({});
    ExpectLayout(CDepotwardenDlg::LayoutStopped);
    EXPECT_TRUE(WaitForServiceState(SERVICE_STOPPED, 10000));
}

// A stop the service refuses is not shown as done: the reason, the running
// state kept, and the service still serving; a later Stop stops it.
TEST_F(ServerControlServiceFailureTest, RefusedStopSaysWhyAndKeepsTheServiceShownRunning)
{
    StartDialogOnService();
    Click(IDC_START);
    ASSERT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
    InstallFailingManager();
    m_scm->FailForArgument(ScmCall::ControlService, SERVICE_CONTROL_STOP, ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    ClearBoxes();
    Click(IDC_STOP);
    ExpectBoxes({ExpectedBox::Message(SystemFailureText(msg::kServiceStopRefused, ERROR_SERVICE_CANNOT_ACCEPT_CTRL),
                                      L"Error"),
                 ExpectedBox::Message(msg::kCannotStopService, L"depotwarden")});
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    EXPECT_EQ(TrayTip(), (L"SVNSERVE service is Running, Repository : " + m_root).substr(0, 127));
    EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
    std::string output;
    EXPECT_TRUE(SvnList(Port(), "repo", &output)) << output;

    RemoveFailingManager();
    ClearBoxes();
    Click(IDC_STOP);
    ExpectBoxes({});
    ExpectLayout(CDepotwardenDlg::LayoutStopped);
    EXPECT_TRUE(WaitForServiceState(SERVICE_STOPPED, 10000));
}
