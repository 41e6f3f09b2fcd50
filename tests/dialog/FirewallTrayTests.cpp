// Windows Firewall as the tray reports and changes it, through a firewall
// that records: the balloon after a start names what keeps clients out (a
// block rule, the current network's profile), "Allow through the firewall"
// offers to remove the block rule Windows made when its alert was cancelled,
// and asks one thing at a time; our rule follows the service's executable.
// Changes to the firewall need the rights of an elevated run, as for a
// standard user.
#include <gtest/gtest.h>

#include "MessageFormat.h"
#include "RecordingFirewall.h"
#include "ServerControlFixture.h"
#include "TestEnvironment.h"
#include "dialog/Messages.h"
#include "resource.h"
#include "common/ServerMessages.h"
#include "service/FirewallAdministration.h"
#include "service/ServiceAdministration.h"

using namespace testsupport;

namespace {

constexpr wchar_t kAlertRule[] = L"svnserve.exe";

class FirewallTrayTest : public ServerControlTest {
protected:
    void SetUp() override
    {
        ServerControlTest::SetUp();
        // The stand-in plays the server beside the program, the one a rule
        // may name in the Normal mode.
        SetServerBesideProgram(Standin().ExePath().c_str());
        m_elevatedSide.SetHook([this](bool bElevated) {
            m_firewall.RefuseChanges(bElevated ? S_OK : E_ACCESSDENIED);
            if (bElevated && m_duringElevatedRun) m_duringElevatedRun();
        });
    }
    void TearDown() override
    {
        ServerControlTest::TearDown();
        m_elevatedSide.SetHook({});
    }

    // From now on the firewall changes only for an elevated run.
    void RefuseUnelevatedChanges() { m_firewall.RefuseChanges(E_ACCESSDENIED); }

    void ChooseAllowThroughTheFirewall()
    {
        ::SendMessageW(Dlg(), WM_COMMAND, ID_TRAY_ALLOWFIREWALL, 0);
        m_gui.Flush();
    }

    std::wstring BalloonAfterAStart()
    {
        OnGui([](TestDepotwardenDlg& dlg) { dlg.ClearBalloon(); });
        Click(IDC_START);
        const NOTIFYICONDATAW nid = TrayRecord();
        Click(IDC_STOP);
        return std::wstring(nid.szInfoTitle) == msg::kFirewallTitle ? std::wstring(nid.szInfo) : std::wstring();
    }

    std::wstring Balloon()
    {
        const NOTIFYICONDATAW nid = TrayRecord();
        return std::wstring(nid.szInfoTitle) + L": " + nid.szInfo;
    }

    size_t Prompts() const { return m_elevation.CallCount(); }

    RecordingFirewall m_firewall;
    ScopedFirewall m_firewallInstalled{m_firewall};
    std::function<void()> m_duringElevatedRun;
};

// The balloon after a start, for what Windows Firewall holds. The columns:
// the profiles our rule allows (0: no rule), the profiles of a block rule
// Windows made for the program (0: none), the current network's profiles,
// the profiles with the firewall off, and the balloon's text (empty: none
// about the firewall).
TEST_F(FirewallTrayTest, TheBalloonAfterAStartSaysWhatKeepsClientsOut)
{
    StartDialogWith(Repos().Path(), PortText());
    const LONG DP = kFirewallDomain | kFirewallPrivate;
    struct Row {
        const char* name;
        LONG allowing, blocking, current, off;
        std::wstring balloon;
    };
    const Row rows[] = {
        {"FirewallOffOnAPublicNetwork", 0, 0, kFirewallPublic, kFirewallPublic, L""},
        {"HomeAndWorkRuleOnAPrivateNetwork", DP, 0, kFirewallPrivate, 0, L""},
        {"HomeAndWorkRuleOnAPublicNetwork", DP, 0, kFirewallPublic, 0,
         Fmt(msg::kFirewallOtherProfiles, L"private and domain", L"public")},
        {"AllowAndBlockRule", kFirewallAllProfiles, kFirewallAllProfiles, kFirewallPrivate, 0,
         Fmt(msg::kFirewallBlockedByRule, kAlertRule, L"private")},
        {"NoRule", 0, 0, kFirewallPrivate, 0, msg::kFirewallMissing},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingFirewall& firewall = m_firewall;
        if (row.allowing != 0) {
            ASSERT_EQ(S_OK, firewall.AddProgramRule(Standin().ExePath().c_str(), row.allowing));
        } else {
            firewall.RemoveProgramRule();
        }
        if (row.blocking != 0) firewall.AddBlockRule(kAlertRule, Standin().ExePath(), row.blocking);
        firewall.SetCurrentProfiles(row.current);
        firewall.SetEnabledProfiles(kFirewallAllProfiles & ~row.off);
        EXPECT_EQ(BalloonAfterAStart(), row.balloon);
        if (row.blocking != 0) firewall.RemoveBlockRule(kAlertRule, Standin().ExePath().c_str());
    }
}

// The block rule of a cancelled alert is named in a Yes/No box (No the
// default): No keeps it (and the balloon says it still blocks), Yes removes
// it through the elevated run, and only then do clients get in.
TEST_F(FirewallTrayTest, TheCancelledAlertsBlockRuleIsNamedAndRemovedOnlyOnYes)
{
    StartDialogWith(Repos().Path(), PortText());
    SwitchToServiceChoosingStandin();
    ASSERT_TRUE(IsServiceMode());
    RefuseUnelevatedChanges();
    m_firewall.AddBlockRule(kAlertRule, Standin().ExePath(), kFirewallAllProfiles);
    m_firewall.AddBlockRule(L"Someone else's", L"C:\\Other\\svnserve.exe", kFirewallAllProfiles);
    const std::wstring question = Fmt(msg::kRemoveBlockRule, kAlertRule, Standin().ExePath().c_str(), kAlertRule);

    for (bool bYes : {false, true}) {
        SCOPED_TRACE(bYes ? "Yes" : "No");
        ClearBoxes();
        const size_t nPromptsBefore = Prompts();
        Expect(Answer::Press(bYes ? IDYES : IDNO));
        ChooseAllowThroughTheFirewall();
        const std::vector<ShownDialog> shown = Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, ShownKind::MessageBox);
        EXPECT_EQ(shown[0].text, question);
        EXPECT_EQ(shown[0].caption, msg::kWarning);
        EXPECT_EQ(shown[0].icon, static_cast<UINT>(MB_ICONWARNING));
        EXPECT_EQ(shown[0].owner, Dlg());
        EXPECT_EQ(shown[0].buttons.size(), 2u) << "Yes and No";
        EXPECT_EQ(shown[0].nDefaultButton, IDNO) << "No is the default";
        EXPECT_EQ(Prompts() - nPromptsBefore, bYes ? 2u : 1u) << "the removal and the rule each ask";
        EXPECT_EQ(m_firewall.RuleProgram(), Standin().ExePath());
        if (bYes) {
            EXPECT_EQ(m_firewall.BlockRuleNames(), std::vector<std::wstring>{L"Someone else's"});
            EXPECT_EQ(Balloon(), std::wstring(msg::kFirewallTitle) + L": " + msg::kFirewallAdded);
        } else {
            EXPECT_EQ(m_firewall.BlockRuleNames(), (std::vector<std::wstring>{kAlertRule, L"Someone else's"}));
            EXPECT_EQ(Balloon(), std::wstring(msg::kFirewallTitle) + L": " +
                                     Fmt(msg::kFirewallStillBlocked, kAlertRule, L"private, domain and public"));
        }
    }
}

// A Normal-mode server picked elsewhere is none the program may name in a
// rule: "Allow through the firewall" says so in one box, before any prompt
// and whatever rights the copy has, and changes nothing (its block rule is
// not offered either).
TEST_F(FirewallTrayTest, AServerPickedElsewhereIsRefusedBeforeAnyPrompt)
{
    SetServerBesideProgram(CString());
    StartDialogWith(Repos().Path(), PortText());
    m_firewall.AddBlockRule(kAlertRule, Standin().ExePath(), kFirewallPublic);
    for (bool bUnelevatedMayChange : {false, true}) {
        SCOPED_TRACE(bUnelevatedMayChange ? "the copy may change the firewall" : "only an elevated run may");
        m_firewall.RefuseChanges(bUnelevatedMayChange ? S_OK : E_ACCESSDENIED);
        ClearBoxes();
        ChooseAllowThroughTheFirewall();
        ExpectBoxes({ExpectedBox::Message(Fmt(msg::kFirewallProgramRefused, Standin().ExePath().c_str()), L"Error")});
        EXPECT_EQ(Prompts(), 0u);
        EXPECT_EQ(m_firewall.RuleProgram(), L"");
        EXPECT_EQ(m_firewall.BlockRuleNames(), std::vector<std::wstring>{kAlertRule});
    }
    // An elevated run asked for it all the same (by another program) refuses
    // it by the same check.
    m_firewall.RefuseChanges(S_OK);
    const ElevatedResult elevated =
        m_administration.AddFirewallRule(Standin().ExePath().c_str(), kDefaultFirewallProfiles);
    EXPECT_EQ(elevated.dwError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(elevated.strReason.Str(), Fmt(msg::kFirewallProgramRefused, Standin().ExePath().c_str()));
    EXPECT_EQ(m_firewall.RuleProgram(), L"");
}

// The elevated run removes a block rule only for a program Depotwarden
// runs, whatever name it is given.
TEST_F(FirewallTrayTest, TheElevatedRunLeavesABlockRuleForAnotherProgram)
{
    StartDialogWith(Repos().Path(), PortText());
    SwitchToServiceChoosingStandin();
    m_firewall.AddBlockRule(kAlertRule, L"C:\\Other\\svnserve.exe", kFirewallAllProfiles);
    const ElevatedResult result = administration::RemoveFirewallBlockRule(kAlertRule);
    EXPECT_EQ(result.dwError, static_cast<DWORD>(ERROR_NOT_FOUND));
    EXPECT_EQ(result.strReason.Str(), Fmt(msg::kBlockRuleNotOurs, kAlertRule));
    EXPECT_EQ(m_firewall.BlockRuleNames(), std::vector<std::wstring>{kAlertRule});
}

// A second "Allow through the firewall" while the first waits for its
// elevated run does nothing: one prompt, one rule added.
TEST_F(FirewallTrayTest, ASecondAllowWhileTheFirstIsOpenDoesNothing)
{
    StartDialogWith(Repos().Path(), PortText());
    RefuseUnelevatedChanges();
    int nSecondClicks = 0;
    m_duringElevatedRun = [&] {
        if (nSecondClicks++ > 0) return;
        DWORD_PTR dwResult = 0;
        ::SendMessageTimeoutW(Dlg(), WM_COMMAND, ID_TRAY_ALLOWFIREWALL, 0, SMTO_NORMAL, 10000, &dwResult);
    };
    ClearBoxes();
    ChooseAllowThroughTheFirewall();
    ExpectBoxes({});
    EXPECT_EQ(Prompts(), 1u);
    size_t nAdds = 0;
    for (const std::wstring& call : m_firewall.Calls()) nAdds += call.rfind(L"Add ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(nAdds, 2u) << "the user's own try and the elevated one, once";
    EXPECT_EQ(m_firewall.RuleProgram(), Standin().ExePath());
}

// Exit chosen while the elevated run is open wins, as for a new repository:
// the run's end (here a failure) shows nothing and the dialog ends.
TEST_F(FirewallTrayTest, ExitWhileTheElevatedRunIsOpenEndsTheDialogWithoutMore)
{
    StartDialogWith(Repos().Path(), PortText());
    RefuseUnelevatedChanges();
    m_duringElevatedRun = [&] {
        m_firewall.RefuseChanges(HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
        DWORD_PTR dwResult = 0;
        ::SendMessageTimeoutW(Dlg(), WM_COMMAND, ID_TRAY_EXIT, 0, SMTO_NORMAL, 10000, &dwResult);
    };
    ClearBoxes();
    ::PostMessageW(Dlg(), WM_COMMAND, ID_TRAY_ALLOWFIREWALL, 0);
    EXPECT_TRUE(m_gui.Join(30000)) << "the dialog did not end";
    EXPECT_TRUE(Shown().empty()) << Describe(Shown().front()).c_str();
    EXPECT_EQ(m_firewall.RuleProgram(), L"");
}

// The service's executable changes when its record is reconfigured: our
// rule, which named the old one, names the new one after.
TEST_F(FirewallTrayTest, TheRuleFollowsAChangeOfTheServicesExecutable)
{
    StartDialogWith(Repos().Path(), PortText());
    SwitchToServiceChoosingStandin();
    ASSERT_EQ(m_firewall.RuleProgram(), Standin().ExePath());
    m_firewall.RemoveProgramRule();
    ASSERT_EQ(S_OK, m_firewall.AddProgramRule(Standin().ExePath().c_str(), kFirewallPrivate));

    const std::wstring folder = testenv::MakeTempDir(L"dw-fwmove");
    const std::wstring moved = folder + L"\\svnserve.exe";
    ASSERT_TRUE(::CopyFileW(Standin().ExePath().c_str(), moved.c_str(), FALSE));
    ServiceSetup setup;
    setup.strExecutable = moved.c_str();
    setup.strRepositoryRoot = Repos().Path().c_str();
    setup.strPort = PortText().c_str();
    const ElevatedResult result = administration::ReconfigureService(setup);
    EXPECT_TRUE(result.Succeeded()) << result.strReason.Str().c_str();
    EXPECT_EQ(m_firewall.RuleProgram(), moved);
    EXPECT_EQ(m_firewall.RuleProfiles(), kFirewallPrivate) << "the profiles stay";

    // A rule for another program stays where it is.
    ASSERT_EQ(S_OK, m_firewall.AddProgramRule(L"C:\\Other\\svnserve.exe", kFirewallPrivate));
    setup.strExecutable = Standin().ExePath().c_str();
    EXPECT_TRUE(administration::ReconfigureService(setup).Succeeded());
    EXPECT_EQ(m_firewall.RuleProgram(), L"C:\\Other\\svnserve.exe");
    EndDialog();
    testenv::RemoveTree(folder);
}

// In the Normal mode a rule for another svnserve.exe is said after a start.
TEST_F(FirewallTrayTest, ARuleForAnotherServerIsSaidAfterAStart)
{
    StartDialogWith(Repos().Path(), PortText());
    ASSERT_EQ(S_OK, m_firewall.AddProgramRule(L"C:\\Old\\svnserve.exe", kDefaultFirewallProfiles));
    EXPECT_EQ(BalloonAfterAStart(), msg::kFirewallRuleElsewhere);
}

}  // namespace
