// A user without administrative rights under UAC, which Wine does not have:
// the service manager grants such a user only what the service's descriptor
// gives, the machine-wide Run key is read-only, and an elevated run of the
// program (in this test program, on a thread of its own) does what needs the
// rights. The prompt is one call of the elevation runner; a declined prompt
// is its refusal. The firewall is one that records.
#include <gtest/gtest.h>

#include <memory>

#include "LinuxCommand.h"
#include "MessageFormat.h"
#include "ReadOnlyRunKey.h"
#include "RecordingFirewall.h"
#include "Registry.h"
#include "ServerControlFixture.h"
#include "Services.h"
#include "UnixPath.h"
#include "dialog/Messages.h"
#include "resource.h"
#include "TestEnvironment.h"
#include "common/NativePath.h"
#include "common/ServerMessages.h"
#include "elevation/ElevationRunner.h"
#include "elevation/ExecutableSafety.h"
#include "log/ServerLogLocation.h"
#include "service/FirewallAdministration.h"
#include "service/ServiceSecurity.h"
#include "settings/RunKey.h"

using namespace testsupport;

class StandardUserTest : public ServerControlTest {
protected:
    void SetUp() override
    {
        ServerControlTest::SetUp();
        CString strSid;
        ASSERT_EQ(CurrentUserSid(strSid), static_cast<DWORD>(ERROR_SUCCESS));
        m_userSid = strSid.GetString();
    }

    void TearDown() override
    {
        ServerControlTest::TearDown();
        m_scmInstalled.reset();
        SetRunKeyRoots(nullptr, nullptr);
        m_elevatedSide.SetHook({});
    }

    // From now on the service manager answers as for a standard user.
    void BecomeStandardUser() { m_scmInstalled.reset(new ScopedServiceManager(m_scm)); }

    size_t Prompts() const { return m_elevation.CallCount(); }

    std::wstring m_userSid;
    ServiceSecurityStore m_security;
    ScopedServiceSecurity m_securityInstalled{m_security};
    StandardUserServiceManager m_scm{m_security};
    std::unique_ptr<ScopedServiceManager> m_scmInstalled;
    RecordingFirewall m_firewall;
    ScopedFirewall m_firewallInstalled{m_firewall};
};

// The whole life of a standard user's service: one prompt to create it (the
// user is given the rights for daily use and the firewall lets clients in),
// Start and Stop without any, found again at the next start of the program
// with query rights alone, and one prompt to delete it.
TEST_F(StandardUserTest, OnePromptCreatesTheServiceAndDailyUseNeedsNone)
{
    const std::wstring root = Repos().Path();
    StartDialogWith(root, PortText());
    BecomeStandardUser();

    SwitchToServiceChoosingStandin();
    ExpectBoxes({ExpectedBox::AppMessage(msg::kSelectServer), ExpectedBox::Picker(),
                 ExpectedBox::Message(msg::kSuccessCreateService, L"depotwarden")});
    EXPECT_EQ(Prompts(), 1u) << "the creation asked once";
    ASSERT_TRUE(IsServiceMode());
    EXPECT_TRUE(m_security.Grants(m_userSid, kServiceUserRights)) << m_security.Sddl().c_str();
    EXPECT_EQ(m_firewall.RuleProgram(), Standin().ExePath());
    EXPECT_EQ(m_firewall.RuleProfiles(), kDefaultFirewallProfiles);

    for (int nDay = 0; nDay < 2; ++nDay) {
        SCOPED_TRACE(testing::Message() << "day " << nDay);
        ClearBoxes();
        Click(IDC_START);
        ExpectBoxes({});
        ExpectLayout(CDepotwardenDlg::LayoutRunning);
        std::string output;
        EXPECT_TRUE(SvnList(Port(), "repo", &output)) << output;
        Click(IDC_STOP);
        ExpectBoxes({});
        ExpectLayout(CDepotwardenDlg::LayoutStopped);
        EXPECT_TRUE(WaitForServiceState(SERVICE_STOPPED, 10000));
    }
    EXPECT_EQ(Prompts(), 1u) << "daily Start and Stop ask nothing";

    // The next log-on: found, with its state and start type.
    EndDialog();
    StartDialog();
    EXPECT_TRUE(IsServiceMode());
    EXPECT_EQ(TrayTip(), L"SVNSERVE service is Stopped");

    // A changed port changes the record: that asks once.
    const unsigned nOtherPort = NextTestPort();
    Type(IDC_PORT, std::to_wstring(nOtherPort));
    Click(IDC_START);
    EXPECT_EQ(Prompts(), 2u);
    std::string output;
    EXPECT_TRUE(SvnList(nOtherPort, "repo", &output)) << output;
    Click(IDC_STOP);
    EXPECT_TRUE(WaitForServiceState(SERVICE_STOPPED, 10000));

    ClearBoxes();
    Click(IDC_MODE_NORMAL);
    ExpectBoxes({});
    EXPECT_EQ(Prompts(), 3u) << "the deletion asked once";
    EXPECT_FALSE(IsServiceMode());
    EXPECT_TRUE(WaitUntil([] { return !ServiceExists(); }, 10000));
    EXPECT_EQ(m_firewall.RuleProgram(), L"") << "the rule goes with the service";
    EXPECT_GT(m_scm.Refusals(), 0) << "the user's own rights were tried first";
}

// A declined prompt is a refused operation with its reason, and nothing is
// half done.
TEST_F(StandardUserTest, ADeclinedPromptChangesNothing)
{
    // Nor is the service's log folder made: only the elevated run makes it.
    const CString strLog = ServerLogPath(ServerLogService);
    const std::wstring logFolder = strLog.Left(strLog.ReverseFind(L'\\')).Str();
    testenv::RemoveTree(logFolder);
    ASSERT_EQ(::GetFileAttributesW(logFolder.c_str()), INVALID_FILE_ATTRIBUTES) << logFolder;
    StartDialogWith(Repos().Path(), PortText());
    BecomeStandardUser();
    m_elevation.CancelNext();
    SwitchToServiceChoosingStandin();
    ExpectBoxes({ExpectedBox::AppMessage(msg::kSelectServer), ExpectedBox::Picker(),
                 ExpectedBox::Message(msg::kElevationDeclined, L"Error")});
    EXPECT_FALSE(IsServiceMode());
    ExpectRunModeButtons(false);
    EXPECT_FALSE(ServiceExists());
    EXPECT_EQ(m_firewall.RuleProgram(), L"");
    EXPECT_EQ(::GetFileAttributesW(logFolder.c_str()), INVALID_FILE_ATTRIBUTES) << "the log folder was made";
    EXPECT_TRUE(m_grants.Grants().empty());
}

// A failed grant of the creator's rights is told, not passed over. A Start
// and a Stop that the user has no rights for then offer the prompt, which
// gives the user those rights, and go on.
TEST_F(StandardUserTest, WithoutTheRightsForDailyUseStartAndStopAskAndThenWork)
{
    StartDialogWith(Repos().Path(), PortText());
    BecomeStandardUser();
    m_security.FailSet(ERROR_ACCESS_DENIED);
    Expect(Answer::Press());
    Expect(Answer::Pick(Standin().ExePath()));
    Expect(Answer::Press());
    Expect(Answer::Press());
    Click(IDC_MODE_SERVICE);
    m_security.FailSet(ERROR_SUCCESS);
    std::vector<ShownDialog> shown = Shown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[2].text, msg::kSuccessCreateService);
    const std::wstring note = msg::kServiceCreatorRightsNotGranted;
    EXPECT_EQ(shown[3].text.substr(0, note.find(L'%')), note.substr(0, note.find(L'%'))) << Describe(shown[3]).c_str();
    EXPECT_EQ(shown[3].caption, msg::kWarning);
    ASSERT_TRUE(IsServiceMode());
    EXPECT_FALSE(m_security.Grants(m_userSid, kServiceUserRights));
    EXPECT_EQ(Prompts(), 1u);

    ClearBoxes();
    Click(IDC_START);
    ExpectBoxes({});
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    EXPECT_EQ(Prompts(), 2u) << "the start asked an administrator for the user's rights";
    EXPECT_TRUE(m_security.Grants(m_userSid, kServiceUserRights)) << m_security.Sddl().c_str();
    std::string output;
    EXPECT_TRUE(SvnList(Port(), "repo", &output)) << output;

    // Another user's turn: the rights are not there.
    m_security.Reset(kNewServiceSddl);
    Click(IDC_STOP);
    ExpectBoxes({});
    EXPECT_EQ(Prompts(), 3u) << "the stop asked too";
    EXPECT_TRUE(WaitForServiceState(SERVICE_STOPPED, 10000));
    ExpectLayout(CDepotwardenDlg::LayoutStopped);
}

// A start that changes the record runs the checks again inside the elevated
// run, so the person who approves the prompt sees the warning there (a box
// of the elevated run, not of the dialog); No changes nothing.
TEST_F(StandardUserTest, AStartWithAProgramOthersMayChangeWarnsInsideTheElevatedRun)
{
    StartDialogWith(Repos().Path(), PortText());
    BecomeStandardUser();
    SwitchToServiceChoosingStandin();
    ASSERT_TRUE(IsServiceMode());
    ServiceConfig before;
    ASSERT_TRUE(QueryServiceConfigOf(before));
    ASSERT_EQ(RunLinuxCommand("chmod o+w " + ShellQuote(UnixPathOf(Standin().Folder())), 10000).exitCode, 0);
    const unsigned nOtherPort = NextTestPort();
    Type(IDC_PORT, std::to_wstring(nOtherPort));
    for (bool bYes : {false, true}) {
        SCOPED_TRACE(bYes ? "Yes" : "No");
        const size_t nPrompts = Prompts();
        ClearBoxes();
        Expect(Answer::Press(bYes ? IDYES : IDNO));
        if (!bYes) Expect(Answer::Press());
        Click(IDC_START);
        const std::vector<ShownDialog> shown = Shown();
        ASSERT_GE(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, msg::kWarning);
        EXPECT_EQ(shown[0].icon, static_cast<UINT>(MB_ICONWARNING));
        EXPECT_EQ(shown[0].nDefaultButton, IDNO);
        EXPECT_NE(shown[0].text.find(Standin().Folder()), std::wstring::npos) << Describe(shown[0]).c_str();
        EXPECT_NE(shown[0].owner, Dlg()) << "asked by the elevated run";
        EXPECT_EQ(Prompts(), nPrompts + 1);
        ServiceConfig config;
        ASSERT_TRUE(QueryServiceConfigOf(config));
        if (!bYes) {
            EXPECT_EQ(config.binaryPath, before.binaryPath) << "No changes nothing";
            EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_STOPPED));
            ASSERT_EQ(shown.size(), 2u) << "the No needs no reason";
            EXPECT_EQ(shown[1].text, msg::kCannotStartService);
        } else {
            EXPECT_NE(config.binaryPath.find(std::to_wstring(nOtherPort)), std::wstring::npos);
            ExpectLayout(CDepotwardenDlg::LayoutRunning);
            Click(IDC_STOP);
            EXPECT_TRUE(WaitForServiceState(SERVICE_STOPPED, 10000));
        }
    }
    RunLinuxCommand("chmod o-w " + ShellQuote(UnixPathOf(Standin().Folder())), 10000);
}

// An elevated run of a copy in a folder that others may change refuses to
// act, and the box says who may change it; nothing is created.
TEST_F(StandardUserTest, AnElevatedRunFromAFolderOthersMayChangeSaysWhoAndDoesNothing)
{
    StartDialogWith(Repos().Path(), PortText());
    BecomeStandardUser();
    UnsafeWriter writer;
    writer.strObject = L"C:\\Users\\Public\\Depotwarden";
    writer.bFolder = true;
    writer.strAccount = L"BUILTIN\\Users";
    writer.strSid = L"S-1-5-32-545";
    writer.dwRights = FILE_ADD_FILE;
    m_elevation.Self().SetWriters({writer});

    ClearBoxes();
    SwitchToServiceChoosingStandin();
    const std::vector<ShownDialog> shown = Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].caption, L"Error");
    EXPECT_NE(shown[2].text.find(L"BUILTIN\\Users: C:\\Users\\Public\\Depotwarden"), std::wstring::npos)
        << Describe(shown[2]).c_str();
    EXPECT_NE(shown[2].text.find(L"only administrators may change"), std::wstring::npos) << Describe(shown[2]).c_str();
    EXPECT_EQ(Prompts(), 1u);
    EXPECT_FALSE(IsServiceMode());
    EXPECT_FALSE(ServiceExists());
    EXPECT_EQ(m_firewall.RuleProgram(), L"");
    m_elevation.Self().SetWriters({});
}

// In the Service run mode the check box is the service's start type alone:
// no Run value and no "Autorun" setting.
TEST_F(StandardUserTest, AutostartOfTheServiceIsItsStartTypeAlone)
{
    ASSERT_TRUE(CreateTestService(ServiceBinaryPath(Standin().ExePath(), Repos().Path(), PortText()),
                                  SERVICE_DEMAND_START));
    StoreSetting(L"RepositoryPath", Repos().Path());
    StartDialog();
    ASSERT_TRUE(IsServiceMode());
    BecomeStandardUser();
    Click(IDC_AUTORUN);
    EXPECT_EQ(Prompts(), 1u);
    ServiceConfig config;
    ASSERT_TRUE(QueryServiceConfigOf(config));
    EXPECT_EQ(config.dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
    std::wstring text;
    EXPECT_FALSE(ReadRegString(HKEY_LOCAL_MACHINE, kRunSubKey, kRunValueName, text));
    EXPECT_FALSE(ReadRegString(HKEY_CURRENT_USER, kRunSubKey, kRunValueName, text));
    DWORD dwAutorun = 0;
    EXPECT_FALSE(StoredSettingInt(L"Autorun", dwAutorun)) << "no Autorun in the Service run mode";

    // Declined: the box goes back, the start type stays.
    m_elevation.CancelNext();
    ClearBoxes();
    Click(IDC_AUTORUN);
    ExpectBoxes({ExpectedBox::Message(msg::kElevationDeclined, L"Error")});
    EXPECT_TRUE(Checked(IDC_AUTORUN));
    ASSERT_TRUE(QueryServiceConfigOf(config));
    EXPECT_EQ(config.dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
}

// A machine-wide Run value that an administrator wrote: the start-up of a
// user whose own setting is off leaves it alone (it may be another user's);
// clearing the box asks for the rights to remove it, and says why it stays
// when they are not given.
TEST_F(StandardUserTest, AMachineWideAutostartEntryIsRemovedOnlyWithTheRights)
{
    ReadOnlyRunKey machine(L"\"C:\\Old\\depotwarden.exe\"");
    ASSERT_TRUE(machine.Ok());
    SetRunKeyRoots(machine.Root(), nullptr);
    // The elevated run may change the key.
    m_elevatedSide.SetHook([&machine](bool bElevated) { machine.SetWritable(bElevated); });
    StoreSetting(L"svnserve", Standin().ExePath());
    StoreSetting(L"RepositoryPath", Repos().Path());
    StoreSettingInt(L"Autorun", 0);
    StartDialog();
    std::wstring text;
    ASSERT_TRUE(ReadRegString(HKEY_CURRENT_USER, machine.RunKeyPath(), kRunValueName, text))
        << "the start-up removed another user's entry";
    EXPECT_EQ(Prompts(), 0u);

    // Checked: for this user (the machine-wide key is read-only).
    Click(IDC_AUTORUN);
    ASSERT_TRUE(Checked(IDC_AUTORUN));
    EXPECT_EQ(Prompts(), 0u) << "checking needs no rights";

    // Cleared, the prompt declined: the entry stays, and so does the check.
    m_elevation.CancelNext();
    ClearBoxes();
    Click(IDC_AUTORUN);
    ExpectBoxes({ExpectedBox::Message(Fmt(msg::kRunValueStays, msg::kElevationDeclined), L"Error")});
    EXPECT_TRUE(Checked(IDC_AUTORUN));
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, machine.RunKeyPath(), kRunValueName, text));

    // Cleared with the rights: gone everywhere.
    ClearBoxes();
    Click(IDC_AUTORUN);
    ExpectBoxes({});
    EXPECT_FALSE(Checked(IDC_AUTORUN));
    EXPECT_FALSE(ReadRegString(HKEY_CURRENT_USER, machine.RunKeyPath(), kRunValueName, text));
    EXPECT_FALSE(ReadRegString(HKEY_CURRENT_USER, kRunSubKey, kRunValueName, text));
    DWORD dwAutorun = 1;
    EXPECT_TRUE(StoredSettingInt(L"Autorun", dwAutorun));
    EXPECT_EQ(dwAutorun, 0u);
    EXPECT_EQ(Prompts(), 2u);
}

// A LocalSystem service for a program that others may change is created
// only on the user's explicit Yes; the default answer is No.
TEST_F(StandardUserTest, AServiceForAProgramOthersMayChangeNeedsAYes)
{
    // Wine derives a file's DACL from its Unix permissions: a folder every
    // user may write gives Everyone the right to add files beside the program.
    ASSERT_EQ(RunLinuxCommand("chmod o+w " + ShellQuote(UnixPathOf(Standin().Folder())), 10000).exitCode, 0);
    StartDialogWith(Repos().Path(), PortText());
    for (bool bYes : {false, true}) {
        SCOPED_TRACE(bYes ? "Yes" : "No");
        ClearBoxes();
        Expect(Answer::Press());
        Expect(Answer::Pick(Standin().ExePath()));
        Expect(Answer::Press(bYes ? IDYES : IDNO));
        if (bYes) Expect(Answer::Press());
        Click(IDC_MODE_SERVICE);
        const std::vector<ShownDialog> shown = Shown();
        ASSERT_GE(shown.size(), 3u);
        EXPECT_EQ(shown[2].caption, msg::kWarning);
        EXPECT_EQ(shown[2].icon, static_cast<UINT>(MB_ICONWARNING));
        EXPECT_NE(shown[2].text.find(Standin().Folder()), std::wstring::npos) << Describe(shown[2]).c_str();
        EXPECT_EQ(shown[2].nDefaultButton, IDNO) << "No is the default";
        EXPECT_EQ(IsServiceMode(), bYes);
        EXPECT_EQ(ServiceExists(), bYes);
    }
    RunLinuxCommand("chmod o-w " + ShellQuote(UnixPathOf(Standin().Folder())), 10000);
}

// A Normal-mode server that Windows Firewall does not let in: the balloon
// after the start says so, and the tray menu's item adds the rule, asking
// for the rights it needs. Only the server beside the program (or the
// service's) is let in: a server picked elsewhere is refused, before the
// prompt.
TEST_F(StandardUserTest, TheFirewallRuleIsMissingThenAdded)
{
    StartDialogWith(Repos().Path(), PortText());
    m_firewall.RefuseChanges(E_ACCESSDENIED);
    m_elevatedSide.SetHook([this](bool bElevated) { m_firewall.RefuseChanges(bElevated ? S_OK : E_ACCESSDENIED); });
    Click(IDC_START);
    NOTIFYICONDATAW nid = TrayRecord();
    EXPECT_EQ(std::wstring(nid.szInfoTitle), msg::kFirewallTitle);
    EXPECT_EQ(std::wstring(nid.szInfo), msg::kFirewallMissing);

    // The stand-in is not beside this program, and there is no service.
    ClearBoxes();
    ::SendMessageW(Dlg(), WM_COMMAND, ID_TRAY_ALLOWFIREWALL, 0);
    m_gui.Flush();
    ExpectBoxes({ExpectedBox::Message(L"The Windows Firewall rule may only name the svnserve service's program or "
                                      L"the svnserve.exe beside Depotwarden, not " + Standin().ExePath() + L".",
                                      L"Error")});
    EXPECT_EQ(Prompts(), 0u) << "refused before the prompt, as the elevated run would";
    EXPECT_EQ(m_firewall.RuleProgram(), L"");

    // As the server beside the program it is let in.
    SetServerBesideProgram(Standin().ExePath().c_str());
    ClearBoxes();
    ::SendMessageW(Dlg(), WM_COMMAND, ID_TRAY_ALLOWFIREWALL, 0);
    m_gui.Flush();
    ExpectBoxes({});
    EXPECT_EQ(Prompts(), 1u);
    EXPECT_EQ(m_firewall.RuleProgram(), Standin().ExePath());
    EXPECT_EQ(m_firewall.RuleProfiles(), kDefaultFirewallProfiles);
    Click(IDC_STOP);
    Click(IDC_START);
    nid = TrayRecord();
    EXPECT_NE(std::wstring(nid.szInfoTitle), msg::kFirewallTitle) << "the rule is there now";
    Click(IDC_STOP);
}

namespace {

// The shell as the elevation's runner meets it in this test: the request is
// recorded, then either declined as a refused prompt is, or handed to the
// real shell with its flags but a program that is not there, so that it
// fails as a launch can. A box the shell shows for itself comes up on the
// calling thread (a pool thread), where the test's answerer sees it too.
struct ShellUnderTest {
    DWORD dwOutcome = ERROR_SUCCESS;  // ERROR_CANCELLED: declined; otherwise the real shell fails
    DialogAnswerer* pAnswerer = nullptr;
    std::wstring missingProgram;
    // The request and the error the shell left.
    ULONG fMask = 0;
    std::wstring verb;
    int nShow = -1;
    HWND hWnd = nullptr;
    DWORD dwError = ERROR_SUCCESS;
};
ShellUnderTest g_shell;

BOOL WINAPI ShellExecuteUnderTest(SHELLEXECUTEINFOW* pInfo)
{
    g_shell.fMask = pInfo->fMask;
    g_shell.verb = pInfo->lpVerb != nullptr ? pInfo->lpVerb : L"";
    g_shell.nShow = pInfo->nShow;
    g_shell.hWnd = pInfo->hwnd;
    if (g_shell.dwOutcome == ERROR_CANCELLED) {
        g_shell.dwError = g_shell.dwOutcome;
        ::SetLastError(g_shell.dwOutcome);
        return FALSE;
    }
    SHELLEXECUTEINFOW info = *pInfo;
    info.lpFile = g_shell.missingProgram.c_str();
    g_shell.pAnswerer->InstallOnThisThreadToo();
    const BOOL bStarted = ::ShellExecuteExW(&info);
    g_shell.dwError = ::GetLastError();
    g_shell.pAnswerer->UninstallFromThisThread();
    if (bStarted && info.hProcess != nullptr) ::CloseHandle(info.hProcess);
    ::SetLastError(g_shell.dwError);
    return bStarted;
}

}  // namespace

// The administrator prompt is asked of the shell without a window of its
// own, hidden, and with no error box of the shell's: a declined prompt or a
// run that cannot be started is told once, by the program.
TEST_F(StandardUserTest, AnElevatedRunThatDoesNotStartIsToldInOneBox)
{
    SetServerBesideProgram(Standin().ExePath().c_str());
    StartDialogWith(Repos().Path(), PortText());
    m_firewall.RefuseChanges(E_ACCESSDENIED);
    g_shell = ShellUnderTest();
    g_shell.pAnswerer = &Answerer();
    g_shell.missingProgram = Standin().Folder() + L"\\no-such-program.exe";
    CShellElevationRunner shell(ShellExecuteUnderTest);
    SetElevationRunner(&shell);
    // The fixture's runner is back however the test ends.
    struct RunnerBack {
        IElevationRunner& runner;
        ~RunnerBack() { SetElevationRunner(&runner); }
    } back{m_elevation};
    for (DWORD dwOutcome : {static_cast<DWORD>(ERROR_CANCELLED), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)}) {
        SCOPED_TRACE(dwOutcome == ERROR_CANCELLED ? "declined" : "not started");
        g_shell.dwOutcome = dwOutcome;
        ClearBoxes();
        ::SendMessageW(Dlg(), WM_COMMAND, ID_TRAY_ALLOWFIREWALL, 0);
        m_gui.Flush();
        EXPECT_EQ(g_shell.fMask & (SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS),
                  static_cast<ULONG>(SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS));
        EXPECT_EQ(g_shell.verb, L"runas");
        EXPECT_EQ(g_shell.nShow, SW_HIDE);
        EXPECT_EQ(g_shell.hWnd, Dlg()) << "the dialog owns the prompt";
        EXPECT_NE(g_shell.dwError, static_cast<DWORD>(ERROR_SUCCESS)) << "the shell did not fail";
        const std::wstring reason = dwOutcome == ERROR_CANCELLED
                                        ? std::wstring(msg::kElevationDeclined)
                                        : std::wstring(AfxFormatSystemError(g_shell.dwError).GetString());
        ExpectBoxes({ExpectedBox::Message(reason, L"Error")});
        EXPECT_EQ(m_firewall.RuleProgram(), L"");
    }
}

// In the Service run mode the rule names the program of the service's
// record, which the elevated run lets in wherever it lies.
TEST_F(StandardUserTest, TheServicesProgramIsLetThroughTheFirewall)
{
    ASSERT_TRUE(CreateTestService(ServiceBinaryPath(Standin().ExePath(), Repos().Path(), PortText()),
                                  SERVICE_DEMAND_START));
    StoreSetting(L"RepositoryPath", Repos().Path());
    StartDialog();
    ASSERT_TRUE(IsServiceMode());
    BecomeStandardUser();
    m_firewall.RefuseChanges(E_ACCESSDENIED);
    m_elevatedSide.SetHook([this](bool bElevated) { m_firewall.RefuseChanges(bElevated ? S_OK : E_ACCESSDENIED); });

    ClearBoxes();
    ::SendMessageW(Dlg(), WM_COMMAND, ID_TRAY_ALLOWFIREWALL, 0);
    m_gui.Flush();
    ExpectBoxes({});
    EXPECT_EQ(Prompts(), 1u);
    EXPECT_EQ(m_firewall.RuleProgram(), Standin().ExePath());
}

// A 32-bit program sees SysWOW64 as System32: on 64-bit Windows the service
// manager and the firewall are given the file a picked System32 path names.
TEST_F(StandardUserTest, APickedSystem32PathIsGivenAsThe64BitViewSees)
{
    SetWow64Probe([] { return true; });
    wchar_t szSystem[MAX_PATH] = {};
    ::GetSystemDirectoryW(szSystem, MAX_PATH);
    const std::wstring picked = std::wstring(szSystem) + L"\\svnserve.exe";
    ASSERT_TRUE(::CopyFileW(Standin().ExePath().c_str(), picked.c_str(), FALSE));
    StartDialogWith(Repos().Path(), PortText());
    ClearBoxes();
    Expect(Answer::Press());
    Expect(Answer::Pick(picked));
    Expect(Answer::Press());
    Click(IDC_MODE_SERVICE);
    ServiceConfig config;
    ASSERT_TRUE(QueryServiceConfigOf(config));
    const std::wstring expected = NativeViewOfPath(picked.c_str()).GetString();
    EXPECT_NE(expected, picked);
    EXPECT_EQ(SplitCommandLine(config.binaryPath).front(), expected);
    EXPECT_EQ(m_firewall.RuleProgram(), expected);
    SetWow64Probe(nullptr);
    ::DeleteFileW(picked.c_str());
}

// The record holds the 64-bit view of the path. Read back, it is not
// translated for WOW64 a second time: a Start that changes the record writes
// the same path again, and the firewall rule names it too.
TEST_F(StandardUserTest, ARecordNamingSystem32KeepsItsPathThroughAStartAndForTheFirewall)
{
    SetWow64Probe([] { return true; });
    wchar_t szSystem[MAX_PATH] = {};
    ::GetSystemDirectoryW(szSystem, MAX_PATH);
    const std::wstring recorded = std::wstring(szSystem) + L"\\svnserve.exe";
    ASSERT_TRUE(::CopyFileW(Standin().ExePath().c_str(), recorded.c_str(), FALSE));
    // A service of an earlier version: LocalSystem, so the Start changes it.
    ASSERT_TRUE(CreateTestService(ServiceBinaryPath(recorded, Repos().Path(), PortText()) + LogOption(true),
                                  SERVICE_DEMAND_START));
    StoreSetting(L"RepositoryPath", Repos().Path());
    StoreSetting(L"ListenPort", PortText());
    StartDialog();
    ASSERT_TRUE(IsServiceMode());
    ClearBoxes();
    // Under Wine the 32-bit view's Sysnative folder does not exist, so the
    // program's folder cannot be checked: Yes goes on.
    Expect(Answer::Press(IDYES));
    Click(IDC_START);
    ServiceConfig config;
    ASSERT_TRUE(QueryServiceConfigOf(config));
    EXPECT_EQ(SplitCommandLine(config.binaryPath).front(), recorded);
    EXPECT_EQ(config.startName, L"NT SERVICE\\svnserve");
    // (The stand-in does not run from System32, whether the start succeeds
    // is not the point.)
    StopTestService();

    ClearBoxes();
    ::SendMessageW(Dlg(), WM_COMMAND, ID_TRAY_ALLOWFIREWALL, 0);
    m_gui.Flush();
    EXPECT_EQ(m_firewall.RuleProgram(), recorded);
    SetWow64Probe(nullptr);
    EndDialog();
    RemoveTestService();
    ::DeleteFileW(recorded.c_str());
}
