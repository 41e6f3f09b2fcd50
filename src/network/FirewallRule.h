// The Windows Firewall rule that lets clients on the network reach the
// Subversion server: one inbound allow rule for the server's program (TCP,
// any port, the chosen profiles) under a fixed name, made through the
// firewall's COM interface INetFwPolicy2 (Vista and later). Where that
// interface is missing (Windows 2000, XP before SP2: its class is not
// registered), every call reports kFirewallUnavailable and changes nothing.
// Adding and removing need administrative rights (E_ACCESSDENIED
// otherwise); looking needs none.
#pragma once

#include <Afx.h>

#include "network/FirewallProfiles.h"
#include "network/FirewallRuleVerdict.h"

extern const wchar_t kFirewallRuleName[];  // "Depotwarden (svnserve)"

// The calls' result when the system has no firewall interface.
constexpr HRESULT kFirewallUnavailable = HRESULT(0x80070032);  // HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)

class IFirewall {
public:
    virtual ~IFirewall() = default;

    // Adds the rule for strProgram (the path as the firewall service sees
    // it, i.e. the 64-bit view) in the profiles, after removing every rule of
    // the same name, so exactly one remains.
    virtual HRESULT AddProgramRule(const CString& strProgram, LONG lProfiles) = 0;
    // Removes every rule of the name; none there is no error.
    virtual HRESULT RemoveProgramRule() = 0;
    // What the firewall does with TCP connections to strProgram on nPort
    // (0: on any port): the profiles in which rules of any name let it in,
    // the block rules that keep it out, the current networks' profiles and
    // where the firewall is on. Only a failure to list the rules fails the
    // call; the profiles it cannot read stay unknown.
    virtual HRESULT ReadStanding(const CString& strProgram, unsigned nPort, FirewallStanding& standing) = 0;
    // The program our rule names and its profiles; an empty program when
    // there is no rule of our name.
    virtual HRESULT ProgramRule(CString& strProgram, LONG& lProfiles) = 0;
    // Removes the inbound block rules named strName whose application is
    // strProgram, and nothing else: other rules may share the name (Windows
    // gives its alert's allow and block rules the same one).
    // HRESULT_FROM_WIN32(ERROR_NOT_FOUND) when there is none such.
    virtual HRESULT RemoveBlockRule(const CString& strName, const CString& strProgram) = 0;
};

// The firewall in use: the system's unless a test installed another.
IFirewall& Firewall();
// Installs a replacement (null restores the system's); for tests.
void SetFirewall(IFirewall* pFirewall);

// The system's firewall through INetFwPolicy2. Each call initialises COM on
// the calling thread for its own duration (or uses what the thread has).
class CWindowsFirewall : public IFirewall {
public:
    // How the COM objects are made; tests give one that fails or that hands
    // out objects of their own.
    typedef HRESULT (*CreateInstanceProc)(REFCLSID clsid, REFIID iid, void** ppv);
    explicit CWindowsFirewall(CreateInstanceProc pfnCreate = nullptr);

    HRESULT AddProgramRule(const CString& strProgram, LONG lProfiles) override;
    HRESULT RemoveProgramRule() override;
    HRESULT ReadStanding(const CString& strProgram, unsigned nPort, FirewallStanding& standing) override;
    HRESULT ProgramRule(CString& strProgram, LONG& lProfiles) override;
    HRESULT RemoveBlockRule(const CString& strName, const CString& strProgram) override;

private:
    CreateInstanceProc m_pfnCreate;
};

// The class and interface identifiers (netfw.h; values as documented).
extern const CLSID kClsidNetFwPolicy2;  // {E2B3C97F-6AE1-41AC-817A-F6F92166D7DD}
extern const CLSID kClsidNetFwRule;     // {2C5BC43E-3369-4C33-AB0C-BE9469677AF4}
extern const IID kIidNetFwPolicy2;      // {98325047-C671-4174-8D81-DEFCD3F03186}
extern const IID kIidNetFwRules;        // {9C4C6277-5027-441E-AFAE-CA1F542DA009}
extern const IID kIidNetFwRule;         // {AF230D27-BABA-4E42-ACED-F524F22CFCE2}

// What of a rule decides whether it lets the program in.
struct FirewallRuleFacts {
    CString strName;
    CString strApplication;  // empty: any program
    CString strService;      // empty or "*": not limited to a service
    LONG lProtocol = 6;      // 6 TCP, 256 any
    CString strLocalPorts;   // empty or "*": any port
    bool bInbound = true;
    bool bAllow = true;
    bool bEnabled = true;
    LONG lProfiles = kFirewallAllProfiles;
};

// Whether the rule lets strProgram accept TCP connections on nPort (0: the
// port is not looked at). Application names compare case-insensitively after
// their environment variables are expanded; a rule limited to a service
// counts only for the service "svnserve".
bool RuleAllowsProgram(const FirewallRuleFacts& rule, const CString& strProgram, unsigned nPort);
// The same for an enabled inbound block rule that keeps the program out.
bool RuleBlocksProgram(const FirewallRuleFacts& rule, const CString& strProgram, unsigned nPort);
// Whether the rule's application is the program itself.
bool RuleNamesProgram(const FirewallRuleFacts& rule, const CString& strProgram);

// Whether a LocalPorts text ("3690", "80,3690", "3000-4000", "*") includes
// the port; keywords such as "RPC" include none.
bool LocalPortsInclude(const CString& strPorts, unsigned nPort);
