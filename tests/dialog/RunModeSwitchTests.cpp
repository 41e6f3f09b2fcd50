// The Normal and Service radio buttons: every case of the switch to the
// Service run mode (which creates the service) and of the switch to the
// Normal run mode (which deletes it), with the messages, where the buttons
// end up, the run-mode flag, the check box caption and the service itself.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "FailingServiceManager.h"
#include "MessageFormat.h"
#include "Registry.h"
#include "ServerControlFixture.h"
#include "Services.h"
#include "WindowActions.h"
#include "common/ServiceAccount.h"
#include "dialog/Messages.h"
#include "resource.h"

using namespace testsupport;

class RunModeSwitchTest : public ServerControlTest {
protected:
    struct Row {
        const char* name;
        bool bServiceAtStart;  // the service exists when the dialog starts
        bool bTypeRoot;        // the repository root is typed (else empty)
        std::wstring port;     // typed into the port edit
        std::function<void()> act;  // after the dialog is up, before the click
        std::vector<Answer> answers;
        std::vector<ExpectedBox> boxes;
        bool bButtonsOnService;  // where the radio buttons end up
        bool bServiceMode;       // the flag afterwards
        bool bServiceCaption;    // the check box caption afterwards
        bool bServiceExists;     // afterwards
        std::wstring storedExecutable = {};  // the svnserve setting at start-up (default: the stand-in)
        std::function<void()> check = {};    // further checks afterwards
    };

    void TearDown() override
    {
        m_installed.reset();
        m_scm.reset();
        ServerControlTest::TearDown();
    }

    FailingServiceManager& FailingManager()
    {
        m_scm.reset(new FailingServiceManager);
        m_installed.reset(new ScopedServiceManager(*m_scm));
        return *m_scm;
    }

    void RunRow(const Row& row, int nClicked)
    {
        SCOPED_TRACE(row.name);
        const std::wstring root = Repos().Path();
        StoreSetting(L"svnserve", row.storedExecutable.empty() ? Standin().ExePath() : row.storedExecutable);
        if (row.bServiceAtStart) {
            ASSERT_TRUE(CreateTestService(ServiceBinaryPath(Standin().ExePath(), root, L""), SERVICE_DEMAND_START));
        }
        StartDialog();
        ASSERT_EQ(IsServiceMode(), row.bServiceAtStart);
        if (row.bTypeRoot) Type(IDC_REPOSITORY, root);
        Type(IDC_PORT, row.port);
        if (row.act) row.act();
        ClearBoxes();
        for (const Answer& answer : row.answers) Expect(answer);
        DeleteRegValue(HKEY_CURRENT_USER, SettingsKeyPath(), L"RepositoryPath");
        const std::wstring rootText = Text(IDC_REPOSITORY);

        Click(nClicked);
        ExpectBoxes(row.boxes);
        EXPECT_EQ(Answerer().PendingAnswers(), 0u);
        m_installed.reset();
        m_scm.reset();
        ExpectRunModeButtons(row.bButtonsOnService);
        EXPECT_EQ(IsServiceMode(), row.bServiceMode) << "run-mode flag";
        EXPECT_EQ(Text(IDC_AUTORUN), row.bServiceCaption ? msg::kAutorunService : msg::kAutorunProgram);
        EXPECT_EQ(ServiceExists(), row.bServiceExists);
        std::wstring stored;
        EXPECT_TRUE(StoredSetting(L"RepositoryPath", stored)) << "every click stores the root";
        EXPECT_EQ(stored, rootText);
        if (row.check) row.check();
        // The switch leaves the layout alone.
        ExpectLayout(CDepotwardenDlg::LayoutStopped);
        EndDialog();
        ResetMachineState();
    }

    std::unique_ptr<FailingServiceManager> m_scm;
    std::unique_ptr<ScopedServiceManager> m_installed;
};

TEST_F(RunModeSwitchTest, SwitchToServiceMode)
{
    const std::wstring port = PortText();
    const std::wstring longRoot = Repos().Path() + L"\\" + std::wstring(1800, L'r');
    const ExpectedBox ask = ExpectedBox::AppMessage(msg::kSelectServer);
    const ExpectedBox picker = ExpectedBox::Picker();
    const std::vector<Answer> pick = {Answer::Press(), Answer::Pick(Standin().ExePath()), Answer::Press()};
    const Row rows[] = {
        {"root empty, Normal in force", false, false, port, nullptr, {},
         {ExpectedBox::Message(msg::kSelectRoot, L"depotwarden")}, false, false, false, false},
        {"root empty, Service in force", true, false, port, nullptr, {}, {}, true, true, true, true},
        {"port refused", false, true, L"70000", nullptr, {}, {ExpectedBox::Message(msg::kPortRange, L"Error")}, false,
         false, false, false},
        {"root with a double quote", false, false, port,
         [&] { Type(IDC_REPOSITORY, L"C:\\a\"b"); }, {}, {ExpectedBox::Message(msg::kRootHasQuote, L"Error")}, false,
         false, false, false},
        {"the manager cannot be opened", false, true, port, [&] { FailingManager().Fail(ScmCall::OpenSCManager); }, {},
         {ExpectedBox::Message(msg::kCannotOpenScm, L"Error")}, false, false, false, false},
        {"the service exists", true, true, port, nullptr, {}, {}, true, true, true, true},
        {"the picker cancelled", false, true, port, nullptr, {Answer::Press(), Answer::CancelIt()},
         {ask, picker, ExpectedBox::Message(msg::kServerNotFound, L"Error")}, false, false, false, false},
        {"the creation fails", false, true, port, [&] { FailingManager().Fail(ScmCall::CreateService); }, pick,
         {ask, picker, ExpectedBox::Message(SystemFailureText(msg::kCannotCreateService, ERROR_ACCESS_DENIED), L"Error")},
         false, false, false, false},
        {"the binary path would be too long", false, false, port, [&] { Type(IDC_REPOSITORY, longRoot); }, pick,
         {ask, picker,
          ExpectedBox::Message(
              [&] {
                  CString text;
                  text.Format(msg::kCommandLineTooLong,
                              static_cast<int>(ServiceBinaryPath(Standin().ExePath(), longRoot, port).size()), 1800);
                  return std::wstring(text.GetString());
              }(),
              L"Error")},
         false, false, false, false},
        {"the creation succeeds", false, true, port, nullptr, pick,
         {ask, picker, ExpectedBox::Message(msg::kSuccessCreateService, L"depotwarden")}, true, true, true, true},
    };
    for (const Row& row : rows) RunRow(row, IDC_MODE_SERVICE);
}

TEST_F(RunModeSwitchTest, SwitchToServiceModeStoresThePickAndTheCheckedPortEvenWhenItFails)
{
    StartDialogWith(Repos().Path(), PortText());
    FailingManager().Fail(ScmCall::CreateService);
    Expect(Answer::Press());
    Expect(Answer::Pick(Standin().ExePath()));
    Expect(Answer::Press());
    DeleteRegValue(HKEY_CURRENT_USER, SettingsKeyPath(), L"ListenPort");
    StoreSetting(L"svnserve", L"C:\\before\\svnserve.exe");
    Click(IDC_MODE_SERVICE);
    std::wstring stored;
    EXPECT_TRUE(StoredSetting(L"svnserve", stored));
    EXPECT_EQ(stored, Standin().ExePath());
    EXPECT_EQ(ServerPath(), Standin().ExePath());
    EXPECT_TRUE(StoredSetting(L"ListenPort", stored));
    EXPECT_EQ(stored, PortText());
    // What the creation was asked for, from the dialog of that moment.
    const ScmCallRecord create = m_scm->LastCall(ScmCall::CreateService);
    EXPECT_EQ(create.strServiceName, L"svnserve");
    EXPECT_EQ(create.strDisplayName, L"Subversion serve");
    EXPECT_EQ(create.dwDesiredAccess, static_cast<DWORD>(SERVICE_QUERY_STATUS | SERVICE_CHANGE_CONFIG | SERVICE_START |
                                                         DELETE | READ_CONTROL | WRITE_DAC))
        << "the new service's handle sets its failure actions and its user's rights, and deletes a service "
           "whose account could not be given its rights";
    EXPECT_EQ(create.strStartName, ServiceAccountName().Str()) << "the service's own account";
    EXPECT_FALSE(create.bPassword) << "which has no password";
    EXPECT_EQ(create.dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(create.dwStartType, static_cast<DWORD>(SERVICE_DEMAND_START));
    EXPECT_EQ(create.dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
    EXPECT_EQ(create.strBinaryPath, ServiceBinaryPath(Standin().ExePath(), Repos().Path(), PortText()) + LogOption(true));
    EXPECT_EQ(create.dependencies, std::vector<std::wstring>{L"Tcpip"});
    EXPECT_EQ(m_scm->LastCall(ScmCall::OpenSCManager).dwDesiredAccess,
              static_cast<DWORD>(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    EXPECT_EQ(m_scm->LastCall(ScmCall::OpenService).dwDesiredAccess, static_cast<DWORD>(SERVICE_QUERY_STATUS))
        << "the existence check";
    EXPECT_EQ(m_scm->OpenHandles(), 0) << "every handle is closed";
}

// The check box decides the start type of the service made by the switch.
TEST_F(RunModeSwitchTest, CheckBoxGivesTheStartTypeOfTheNewService)
{
    for (bool bChecked : {false, true}) {
        SCOPED_TRACE(bChecked ? "checked" : "unchecked");
        StartDialogWith(Repos().Path(), PortText());
        if (bChecked) Click(IDC_AUTORUN);
        ASSERT_EQ(Checked(IDC_AUTORUN), bChecked);
        SwitchToServiceChoosingStandin();
        EXPECT_EQ(Checked(IDC_AUTORUN), bChecked) << "the check box keeps its state";
        ServiceConfig config;
        ASSERT_TRUE(QueryServiceConfigOf(config));
        EXPECT_EQ(config.dwStartType, static_cast<DWORD>(bChecked ? SERVICE_AUTO_START : SERVICE_DEMAND_START));
        EndDialog();
        ResetMachineState();
    }
}

TEST_F(RunModeSwitchTest, SwitchToNormalMode)
{
    const std::wstring port = PortText();
    const std::wstring missing = Standin().Folder() + L"\\nothere\\svnserve.exe";
    // Checks the box in the Service run mode (the service becomes automatic).
    auto checkBox = [&] {
        Click(IDC_AUTORUN);
        ASSERT_TRUE(Checked(IDC_AUTORUN));
    };
    Row rows[] = {
        {"root empty, Service in force", true, false, port, nullptr, {},
         {ExpectedBox::Message(msg::kSelectRoot, L"depotwarden")}, true, true, true, true},
        {"root empty, Normal in force", false, false, port, nullptr, {}, {}, false, false, false, false},
        {"port refused", true, true, L"70000", nullptr, {}, {ExpectedBox::Message(msg::kPortRange, L"Error")}, true,
         true, true, true},
        {"the manager cannot be opened", true, true, port, [&] { FailingManager().Fail(ScmCall::OpenSCManager); }, {},
         {ExpectedBox::Message(msg::kCannotOpenScm, L"Error")}, true, true, true, true},
        // The buttons show the run mode in force again.
        {"the manager cannot be opened, Normal in force", false, true, port,
         [&] { FailingManager().Fail(ScmCall::OpenSCManager); }, {},
         {ExpectedBox::Message(msg::kCannotOpenScm, L"Error")}, false, false, false, false},
        {"no service, Normal in force", false, true, port, nullptr, {}, {}, false, false, false, false},
        // Without a service the Normal run mode is in force.
        {"the service is gone, Service in force", true, true, port,
         [&] {
             FailingManager().FailForArgument(ScmCall::OpenService, DELETE | SERVICE_QUERY_STATUS,
                                              ERROR_SERVICE_DOES_NOT_EXIST);
         },
         {}, {}, false, false, false, true},
        // A deletion that failed is not done: the Service run mode stays.
        {"the deletion fails", true, true, port, [&] { FailingManager().Fail(ScmCall::DeleteService); }, {},
         {ExpectedBox::Message(SystemFailureText(msg::kFailDeleteService, ERROR_ACCESS_DENIED), L"depotwarden")}, true,
         true, true, true},
        {"checked box, executable found", true, true, port, checkBox, {}, {}, false, false, false, false},
        {"checked box, executable absent, picker cancelled", true, true, port, checkBox,
         {Answer::Press(), Answer::CancelIt()},
         {ExpectedBox::AppMessage(msg::kServerNotFound), ExpectedBox::Picker(),
          ExpectedBox::Message(msg::kServerNotFound, L"Error")},
         false, false, false, false, missing,
         [&] {
             EXPECT_FALSE(Checked(IDC_AUTORUN)) << "the cancel unchecks the box";
             EXPECT_EQ(ServerPath(), missing);
         }},
        {"checked box, executable absent, picked", true, true, port, checkBox,
         {Answer::Press(), Answer::Pick(Standin().ExePath())},
         {ExpectedBox::AppMessage(msg::kServerNotFound), ExpectedBox::Picker()}, false, false, false, false, missing,
         [&] {
             EXPECT_TRUE(Checked(IDC_AUTORUN));
             EXPECT_EQ(ServerPath(), Standin().ExePath());
             std::wstring stored;
             EXPECT_TRUE(StoredSetting(L"svnserve", stored));
             EXPECT_EQ(stored, Standin().ExePath());
         }},
        {"unchecked box, executable absent", true, true, port, nullptr, {}, {}, false, false, false, false, missing,
         [&] { EXPECT_EQ(ServerPath(), missing) << "no probe, no picker while the box is unchecked"; }},
        {"the deletion succeeds", true, true, port, nullptr, {}, {}, false, false, false, false},
    };
    for (const Row& row : rows) RunRow(row, IDC_MODE_NORMAL);
}

// A failed deletion keeps the Service run mode, and the service with it; a
// click on Normal once the manager allows it deletes the service.
TEST_F(RunModeSwitchTest, AFailedDeletionKeepsTheServiceMode)
{
    ASSERT_TRUE(CreateTestService(ServiceBinaryPath(Standin().ExePath(), Repos().Path(), L""), SERVICE_DEMAND_START));
    StartDialogWith(Repos().Path(), PortText());
    ASSERT_TRUE(IsServiceMode());
    FailingManager().Fail(ScmCall::DeleteService);
    Click(IDC_MODE_NORMAL);
    m_installed.reset();
    EXPECT_TRUE(IsServiceMode());
    ExpectRunModeButtons(true);
    EXPECT_EQ(Text(IDC_AUTORUN), msg::kAutorunService);
    EXPECT_TRUE(ServiceExists());

    ClearBoxes();
    Click(IDC_MODE_NORMAL);
    ExpectBoxes({});
    EXPECT_FALSE(IsServiceMode());
    ExpectRunModeButtons(false);
    EXPECT_EQ(Text(IDC_AUTORUN), msg::kAutorunProgram);
    EXPECT_TRUE(WaitUntil([] { return !ServiceExists(); }, 10000));
}

// A service that is being deleted (some program still holds it open) can be
// opened but not used, and a new one cannot be made until it is gone: the
// switch says so and leaves the run mode as it is.
TEST_F(RunModeSwitchTest, AServiceMarkedForDeletionIsNotTakenOver)
{
    StartDialogWith(Repos().Path(), PortText());
    ASSERT_FALSE(IsServiceMode());
    ASSERT_TRUE(CreateTestService(ServiceBinaryPath(Standin().ExePath(), Repos().Path(), PortText()),
                                  SERVICE_DEMAND_START));
    // What the service manager writes into the key of a service it will
    // delete once the last handle is closed.
    ASSERT_TRUE(WriteRegDword(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\svnserve", L"DeleteFlag", 1));
    ClearBoxes();
    Click(IDC_MODE_SERVICE);
    ExpectBoxes({ExpectedBox::Message(SystemFailureText(msg::kServiceBeingDeleted, ERROR_SERVICE_MARKED_FOR_DELETE),
                                      L"Error")});
    EXPECT_FALSE(IsServiceMode());
    ExpectRunModeButtons(false);
}

