// A firewall for tests, installed in front of Windows Firewall
// (SetFirewall, or ScopedFirewall below): it records each call, keeps the
// one rule of the program the way the real firewall would, holds the block
// rules a test gives it (as Windows makes one when its alert is cancelled),
// answers for the current networks' profiles and the profiles in which the
// firewall is on, and answers as a system without the firewall interface, or
// as a user without the rights, when told to.
//
//     testsupport::RecordingFirewall firewall;
//     testsupport::ScopedFirewall installed(firewall);
//     firewall.RefuseChanges(E_ACCESSDENIED);  // a standard user
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "network/FirewallRule.h"

namespace testsupport {

class RecordingFirewall : public IFirewall {
public:
    // Every call answers kFirewallUnavailable (Windows 2000, XP before SP2).
    void SetUnavailable(bool bUnavailable);
    // Add and Remove fail with hr and change nothing (S_OK: they work again).
    void RefuseChanges(HRESULT hr);

    // An enabled inbound block rule for the program (empty: every program).
    void AddBlockRule(const std::wstring& name, const std::wstring& program, LONG lProfiles);
    // The block rules' names, in the order given.
    std::vector<std::wstring> BlockRuleNames() const;
    // The current networks' profiles (0: the firewall cannot tell; the default).
    void SetCurrentProfiles(LONG lProfiles);
    // The profiles in which the firewall is on (all of them by default).
    void SetEnabledProfiles(LONG lProfiles);

    // "Add <program> <profiles>", "Remove", "Standing <program> <port>",
    // "Rule", "RemoveBlock <name> <program>".
    std::vector<std::wstring> Calls() const;
    // The program's rule as it stands (empty program: none).
    std::wstring RuleProgram() const;
    LONG RuleProfiles() const;

    HRESULT AddProgramRule(const CString& strProgram, LONG lProfiles) override;
    HRESULT RemoveProgramRule() override;
    HRESULT ReadStanding(const CString& strProgram, unsigned nPort, FirewallStanding& standing) override;
    HRESULT ProgramRule(CString& strProgram, LONG& lProfiles) override;
    HRESULT RemoveBlockRule(const CString& strName, const CString& strProgram) override;

private:
    struct BlockRule {
        std::wstring name, program;
        LONG lProfiles;
    };

    mutable std::mutex m_lock;
    std::vector<std::wstring> m_calls;
    bool m_bUnavailable = false;
    HRESULT m_hrChange = S_OK;
    std::wstring m_program;
    LONG m_lProfiles = 0;
    std::vector<BlockRule> m_blockRules;
    LONG m_lCurrent = 0;
    LONG m_lEnabled = kFirewallAllProfiles;
};

// Installs a firewall for the lifetime of the object.
class ScopedFirewall {
public:
    explicit ScopedFirewall(IFirewall& firewall) { SetFirewall(&firewall); }
    ~ScopedFirewall() { SetFirewall(nullptr); }
    ScopedFirewall(const ScopedFirewall&) = delete;
    ScopedFirewall& operator=(const ScopedFirewall&) = delete;
};

}  // namespace testsupport
