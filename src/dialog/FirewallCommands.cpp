// Windows Firewall as the tray sees it: whether clients on other computers
// reach the server of the run mode in force, said in a balloon after a
// start, and the tray menu's "Allow through the firewall", which removes a
// block rule the user agrees to lose and adds the program's rule.
#include "dialog/DepotwardenDlg.h"

#include "dialog/Messages.h"
#include "resource.h"
#include "common/NativePath.h"
#include "common/NoCase.h"
#include "elevation/Elevation.h"
#include "network/FirewallRule.h"
#include "network/ListenPort.h"
#include "server/ServerProbe.h"
#include "service/FirewallAdministration.h"
#include "service/ServiceAdministration.h"

namespace {

// "private", "private and domain", "private, domain and public".
CString ProfileWords(LONG lProfiles)
{
    const LONG kOrder[] = {kFirewallPrivate, kFirewallDomain, kFirewallPublic};
    std::vector<CString> words;
    for (LONG lProfile : kOrder) {
        if ((lProfiles & lProfile) != 0) words.push_back(FirewallProfileNames(lProfile));
    }
    CString strWords;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) strWords += i + 1 == words.size() ? L" and " : L", ";
        strWords += words[i];
    }
    return strWords;
}

}  // namespace

CString CDepotwardenDlg::ServerProgramForFirewall()
{
    if (m_runMode == RunModeService) return m_serviceServer.ServiceProgram();
    CString strFound;
    FindServerExecutable(m_strServerPath, strFound);
    return strFound;
}

// Both run modes give the program's own view of the file (the service's
// record is translated when it is read); the firewall names it as the 64-bit
// system sees it.
CString CDepotwardenDlg::FirewallViewOfServer()
{
    const CString strProgram = ServerProgramForFirewall();
    if (strProgram.IsEmpty()) return strProgram;
    return NativeViewOfPath(strProgram);
}

bool CDepotwardenDlg::WarnWhenFirewallBlocks(bool bAfterAllow)
{
    const CString strProgram = FirewallViewOfServer();
    if (strProgram.IsEmpty()) return false;
    CString strPort;
    GetDlgItemText(IDC_PORT, strPort);
    FirewallStanding standing;
    // A firewall that cannot say (none, or one that cannot list its rules)
    // is not reported.
    if (FAILED(Firewall().ReadStanding(strProgram, EffectiveListenPort(strPort), standing))) return false;
    const FirewallVerdict verdict = JudgeFirewall(standing);
    CString strText;
    switch (verdict.reach) {
    case FirewallOpen:
        return false;
    case FirewallBlockedByRule:
        // Allow has offered what it can remove already.
        strText.Format(bAfterAllow ? msg::kFirewallStillBlocked : msg::kFirewallBlockedByRule,
                       verdict.strRule.GetString(), ProfileWords(verdict.lProfile).GetString());
        break;
    case FirewallNoRule:
    case FirewallOtherProfiles: {
        CString strRuleProgram;
        LONG lRuleProfiles = 0;
        if (SUCCEEDED(Firewall().ProgramRule(strRuleProgram, lRuleProfiles)) && !strRuleProgram.IsEmpty() &&
            !EqualsNoCase(strRuleProgram, strProgram)) {
            strText = msg::kFirewallRuleElsewhere;
        } else if (verdict.reach == FirewallNoRule) {
            strText = msg::kFirewallMissing;
        } else {
            strText.Format(msg::kFirewallOtherProfiles, ProfileWords(standing.lAllowing).GetString(),
                           ProfileWords(verdict.lProfile).GetString());
        }
        break;
    }
    }
    m_trayIcon.ShowBalloon(msg::kFirewallTitle, strText, NIIF_WARNING);
    return true;
}

// Clients on other computers get through Windows Firewall once a rule lets
// the server's program in and no block rule keeps it out; changing the
// rules takes administrative rights. One at a time: the tray menu works
// while a box of the dialog waits for an answer (the dialog is disabled
// then), and a second click meanwhile does nothing.
void CDepotwardenDlg::OnTrayAllowFirewall()
{
    if (m_bExitRequested || m_bAllowingFirewall || !::IsWindowEnabled(m_hWnd)) return;
    m_bAllowingFirewall = true;
    AllowThroughFirewall();
    m_bAllowingFirewall = false;
}

void CDepotwardenDlg::AllowThroughFirewall()
{
    const CString strProgram = ServerProgramForFirewall();
    if (strProgram.IsEmpty()) {
        MessageBox(msg::kServerNotFound, msg::kError, MB_OK);
        return;
    }
    // A program the elevated run would refuse is refused here, before any
    // prompt, and neither its rule is added nor its block rules offered,
    // whatever rights this copy has.
    const ElevatedResult allowed = CheckFirewallProgram(strProgram);
    if (!allowed.Succeeded()) {
        MessageBox(allowed.strReason, msg::kError, MB_OK);
        return;
    }
    FirewallStanding standing;
    if (SUCCEEDED(Firewall().ReadStanding(FirewallViewOfServer(), 0, standing))) {
        for (const CString& strRule : RemovableBlockRules(standing)) {
            if (!OfferBlockRuleRemoval(strRule, strProgram)) return;
        }
    }
    ElevatedResult added = administration::AddFirewallRule(strProgram, kDefaultFirewallProfiles);
    if (NeedsElevation(added)) added = RunElevated(elevated::AddFirewallRule(strProgram, kDefaultFirewallProfiles), m_hWnd);
    // An Exit chosen from the tray meanwhile wins.
    if (m_bExitRequested) return;
    if (!added.Succeeded()) {
        MessageBox(added.strReason, msg::kError, MB_OK);
        return;
    }
    // What still keeps clients out (a kept block rule, a public network)
    // is said instead of the success.
    if (WarnWhenFirewallBlocks(true)) return;
    m_trayIcon.ShowBalloon(msg::kFirewallTitle, msg::kFirewallAdded, NIIF_INFO);
}

bool CDepotwardenDlg::OfferBlockRuleRemoval(const CString& strRule, const CString& strProgram)
{
    CString strText;
    strText.Format(msg::kRemoveBlockRule, strRule.GetString(), strProgram.GetString(), strRule.GetString());
    const int nAnswer = MessageBox(strText, msg::kWarning, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    if (m_bExitRequested) return false;
    // No: the rule stays, and the allow rule is added all the same.
    if (nAnswer != IDYES) return true;
    ElevatedResult removed = administration::RemoveFirewallBlockRule(strRule);
    if (NeedsElevation(removed)) removed = RunElevated(elevated::RemoveBlockRule(strRule), m_hWnd);
    if (m_bExitRequested) return false;
    if (!removed.Succeeded()) {
        MessageBox(removed.strReason, msg::kError, MB_OK);
        return false;
    }
    return true;
}
