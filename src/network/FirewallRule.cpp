/*
 * Adds, removes and inspects Windows Firewall rules for the server program through the firewall's
 * COM policy objects. Callers reach it through Firewall(), which hands out the Windows
 * implementation unless SetFirewall has put another in its place; that pointer is the one piece of
 * changeable state here. Each operation opens the rule collection afresh and gives up with the
 * failing HRESULT. To judge rules, ForEachRule walks the collection, ReadFacts copies a rule into
 * a plain struct, and the Rule... functions decide from that struct alone, without touching COM.
 */
#include "network/FirewallRule.h"

#include <oleauto.h>
#include <netfw.h>

#include <string>
#include <vector>

#include "common/NoCase.h"
#include "common/ComObjects.h"

// Adding, removing and looking up the program's rule all go by this name. After a change of it,
// rules added under the former name would no longer be found or replaced.
const wchar_t kFirewallRuleName[] = L"Depotwarden (svnserve)";

const CLSID kClsidNetFwPolicy2 = {0xE2B3C97F, 0x6AE1, 0x41AC, {0x81, 0x7A, 0xF6, 0xF9, 0x21, 0x66, 0xD7, 0xDD}};
const CLSID kClsidNetFwRule = {0x2C5BC43E, 0x3369, 0x4C33, {0xAB, 0x0C, 0xBE, 0x94, 0x69, 0x67, 0x7A, 0xF4}};
const IID kIidNetFwPolicy2 = {0x98325047, 0xC671, 0x4174, {0x8D, 0x81, 0xDE, 0xFC, 0xD3, 0xF0, 0x31, 0x86}};
const IID kIidNetFwRules = {0x9C4C6277, 0x5027, 0x441E, {0xAF, 0xAE, 0xCA, 0x1F, 0x54, 0x2D, 0xA0, 0x09}};
const IID kIidNetFwRule = {0xAF230D27, 0xBABA, 0x4E42, {0xAC, 0xED, 0xF5, 0x24, 0xF2, 0x2C, 0xFC, 0xE2}};

namespace {

using comobj::Bstr;
using comobj::ComRef;
using comobj::ComScope;

constexpr wchar_t kRuleDescription[] =
    L"Lets clients on the network reach the Subversion server (svnserve) that Depotwarden runs.";
constexpr wchar_t kRuleGrouping[] = L"Depotwarden";
constexpr LONG kProtocolTcp = 6;
constexpr LONG kProtocolAny = 256;
// Rules of our name removed at most before one is added (the firewall keeps
// any number of rules of one name).
constexpr int kMaxRemovals = 64;

// Null means the Windows implementation. The pointer is borrowed: nothing here deletes it.
IFirewall* s_pFirewall = nullptr;

HRESULT CreateComInstance(REFCLSID clsid, REFIID iid, void** ppv)
{
    return ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, ppv);
}

// The policy and its rule collection; kFirewallUnavailable without the
// interface.
HRESULT OpenPolicy(CWindowsFirewall::CreateInstanceProc pfnCreate, ComRef<INetFwPolicy2>& policy,
                   ComRef<INetFwRules>& rules)
{
    // Every failure to create the policy becomes this one code, so callers can tell a system
    // without the interface from an error in working with the rules.
    if (FAILED(pfnCreate(kClsidNetFwPolicy2, kIidNetFwPolicy2, policy.Out())) || policy.Get() == nullptr) {
        return kFirewallUnavailable;
    }
    HRESULT hr = policy->get_Rules(rules.Typed());
    // Success with a null collection is turned into a failure, so callers may use rules without a
    // check of their own once the result is a success.
    if (SUCCEEDED(hr) && rules.Get() == nullptr) hr = E_POINTER;
    return hr;
}

// For callers that need only the rules: the policy reference ends on return, while the collection
// keeps the reference it was given.
HRESULT OpenRules(CWindowsFirewall::CreateInstanceProc pfnCreate, ComRef<INetFwRules>& rules)
{
    ComRef<INetFwPolicy2> policy;
    return OpenPolicy(pfnCreate, policy, rules);
}

// Calls visit with every rule of the collection.
template <class Visit>
HRESULT ForEachRule(INetFwRules* pRules, Visit visit)
{
    ComRef<IUnknown> enumerator;
    HRESULT hr = pRules->get__NewEnum(enumerator.Typed());
    if (FAILED(hr)) return hr;
    if (enumerator.Get() == nullptr) return E_POINTER;
    ComRef<IEnumVARIANT> items;
    hr = enumerator->QueryInterface(IID_IEnumVARIANT, items.Out());
    if (FAILED(hr)) return hr;
    for (;;) {
        VARIANT item;
        ::VariantInit(&item);
        ULONG nFetched = 0;
        hr = items->Next(1, &item, &nFetched);
        // Next answers S_FALSE at the end of the collection, which the return below turns into
        // S_OK; only a real failure reaches the caller. Rules visited before a failure have been
        // handed to visit all the same.
        if (hr != S_OK || nFetched != 1) {
            ::VariantClear(&item);
            break;
        }
        if (item.vt == VT_DISPATCH && item.pdispVal != nullptr) {
            // The reference ends with this round of the loop, so a visitor that keeps the rule
            // must call AddRef, as RemoveBlockRule does. Items that do not offer the rule
            // interface are passed over.
            ComRef<INetFwRule> rule;
            if (SUCCEEDED(item.pdispVal->QueryInterface(kIidNetFwRule, rule.Out())) && rule.Get() != nullptr) {
                visit(rule.Get());
            }
        }
        ::VariantClear(&item);
    }
    return FAILED(hr) ? hr : S_OK;
}

// Keeps one entry per rule name and merges the rest into it: a TCP rule for private (0x2) and a
// UDP or any-protocol rule for public (0x4) that both reach this function give one entry with 0x6.
// bNamesProgram is true once one of the merged rules names the program.
void AddBlockRule(std::vector<FirewallBlockRule>& blockRules, const FirewallRuleFacts& facts, const CString& strProgram)
{
    // Windows' alert makes one rule for TCP and one for UDP under one name.
    for (FirewallBlockRule& known : blockRules) {
        if (known.strName == facts.strName) {
            known.lProfiles |= facts.lProfiles & kFirewallAllProfiles;
            known.bNamesProgram = known.bNamesProgram || RuleNamesProgram(facts, strProgram);
            return;
        }
    }
    FirewallBlockRule rule;
    rule.strName = facts.strName;
    rule.lProfiles = facts.lProfiles & kFirewallAllProfiles;
    rule.bNamesProgram = RuleNamesProgram(facts, strProgram);
    blockRules.push_back(rule);
}

// A name no other rule has, for a rule on its way out.
CString PassingName()
{
    GUID guid = {};
    // A GUID in braces takes 38 characters and the terminator, so 40 is enough; StringFromGUID2
    // returns 0 if it does not fit. The tick count stands in when no GUID can be had.
    wchar_t szGuid[40] = {};
    if (FAILED(::CoCreateGuid(&guid)) || ::StringFromGUID2(guid, szGuid, 40) == 0) {
        return CString(L"Depotwarden removing ") + CString(std::to_wstring(::GetTickCount()).c_str());
    }
    return CString(L"Depotwarden removing ") + szGuid;
}

// Remove takes a name and not a particular rule, so it is repeated until Item finds no further
// rule of that name, or the limit is reached.
HRESULT RemoveRulesNamed(INetFwRules* pRules)
{
    Bstr name(kFirewallRuleName);
    for (int i = 0; i < kMaxRemovals; ++i) {
        HRESULT hr = pRules->Remove(name);
        if (FAILED(hr)) return hr;
        // Another one of the name left? (A system that cannot tell has
        // removed the one it knows.)
        ComRef<INetFwRule> left;
        if (FAILED(pRules->Item(name, left.Typed())) || left.Get() == nullptr) return S_OK;
    }
    return S_OK;
}

// False when a single property cannot be read, and the callers then skip the rule. The protocol
// and the profiles are written straight into facts, so after false its contents are not to be
// used.
bool ReadFacts(INetFwRule* pRule, FirewallRuleFacts& facts)
{
    Bstr name;
    Bstr application;
    Bstr service;
    Bstr ports;
    NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_OUT;
    NET_FW_ACTION action = NET_FW_ACTION_BLOCK;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (FAILED(pRule->get_Name(name.Out())) || FAILED(pRule->get_ApplicationName(application.Out())) ||
        FAILED(pRule->get_ServiceName(service.Out())) ||
        FAILED(pRule->get_Protocol(&facts.lProtocol)) || FAILED(pRule->get_LocalPorts(ports.Out())) ||
        FAILED(pRule->get_Direction(&direction)) || FAILED(pRule->get_Action(&action)) ||
        FAILED(pRule->get_Enabled(&enabled)) || FAILED(pRule->get_Profiles(&facts.lProfiles))) {
        return false;
    }
    facts.strName = name.Text();
    facts.strApplication = application.Text();
    facts.strService = service.Text();
    facts.strLocalPorts = ports.Text();
    facts.bInbound = direction == NET_FW_RULE_DIR_IN;
    facts.bAllow = action == NET_FW_ACTION_ALLOW;
    facts.bEnabled = enabled != VARIANT_FALSE;
    return true;
}

// Replaces variables such as %ProgramFiles% by their values. The first call only asks for the
// length needed; if either call fails, the text comes back unchanged.
CString Expanded(const CString& strText)
{
    DWORD n = ::ExpandEnvironmentStringsW(strText, nullptr, 0);
    if (n == 0) return strText;
    std::vector<wchar_t> buffer(n + 1);
    if (::ExpandEnvironmentStringsW(strText, buffer.data(), n + 1) == 0) return strText;
    return CString(buffer.data());
}

bool ParsePortNumber(const CString& strText, unsigned& nPort)
{
    // At most five digits keeps n at 99999 or below, so it cannot overflow before the range check:
    // "65535" passes, "65536" does not. nPort is written only on success.
    if (strText.IsEmpty() || strText.GetLength() > 5) return false;
    unsigned n = 0;
    for (int i = 0; i < strText.GetLength(); ++i) {
        if (strText[i] < L'0' || strText[i] > L'9') return false;
        n = n * 10 + static_cast<unsigned>(strText[i] - L'0');
    }
    if (n > 65535) return false;
    nPort = n;
    return true;
}

CString Trimmed(const CString& strText)
{
    int nStart = 0;
    int nEnd = strText.GetLength();
    while (nStart < nEnd && strText[nStart] == L' ') ++nStart;
    while (nEnd > nStart && strText[nEnd - 1] == L' ') --nEnd;
    return strText.Mid(nStart, nEnd - nStart);
}

}  // namespace

IFirewall& Firewall()
{
    static CWindowsFirewall s_windowsFirewall;
    return s_pFirewall != nullptr ? *s_pFirewall : s_windowsFirewall;
}

// The caller keeps ownership and must keep the object alive while it is set; null brings back the
// Windows implementation.
void SetFirewall(IFirewall* pFirewall)
{
    s_pFirewall = pFirewall;
}

// All COM objects of this class are created through pfnCreate, so a caller can supply its own;
// null selects CoCreateInstance.
CWindowsFirewall::CWindowsFirewall(CreateInstanceProc pfnCreate)
    : m_pfnCreate(pfnCreate != nullptr ? pfnCreate : CreateComInstance)
{
}

HRESULT CWindowsFirewall::AddProgramRule(const CString& strProgram, LONG lProfiles)
{
    // Declared before the COM references so that it is destroyed after them: they are released
    // while the scope still stands. The other methods keep the same order.
    ComScope com;
    ComRef<INetFwRules> rules;
    HRESULT hr = OpenRules(m_pfnCreate, rules);
    if (FAILED(hr)) return hr;
    // Checked after opening the rules, so a system without the firewall interface reports that
    // first, even for bad arguments.
    if (strProgram.IsEmpty() || (lProfiles & kFirewallAllProfiles) == 0) return E_INVALIDARG;

    ComRef<INetFwRule> rule;
    hr = m_pfnCreate(kClsidNetFwRule, kIidNetFwRule, rule.Out());
    if (FAILED(hr)) return hr;
    if (rule.Get() == nullptr) return E_POINTER;
    Bstr name(kFirewallRuleName);
    Bstr description(kRuleDescription);
    Bstr application(strProgram);
    Bstr grouping(kRuleGrouping);
    // No ports are set, so the rule is not tied to the port the server happens to use. All setters
    // run in the order written, and the first failure among them is returned before the existing
    // rules are touched.
    const HRESULT puts[] = {
        rule->put_Name(name),
        rule->put_Description(description),
        rule->put_ApplicationName(application),
        rule->put_Protocol(kProtocolTcp),
        rule->put_Direction(NET_FW_RULE_DIR_IN),
        rule->put_Action(NET_FW_ACTION_ALLOW),
        rule->put_Profiles(lProfiles & kFirewallAllProfiles),
        rule->put_Grouping(grouping),
        rule->put_Enabled(VARIANT_TRUE),
    };
    for (HRESULT hrPut : puts) {
        if (FAILED(hrPut)) return hrPut;
    }

    // The old rule goes only once the new one is ready, so a failure before
    // leaves the old one in place.
    hr = RemoveRulesNamed(rules.Get());
    if (FAILED(hr)) return hr;
    return rules->Add(rule.Get());
}

HRESULT CWindowsFirewall::RemoveProgramRule()
{
    ComScope com;
    ComRef<INetFwRules> rules;
    HRESULT hr = OpenRules(m_pfnCreate, rules);
    if (FAILED(hr)) return hr;
    return RemoveRulesNamed(rules.Get());
}

HRESULT CWindowsFirewall::ReadStanding(const CString& strProgram, unsigned nPort, FirewallStanding& standing)
{
    // Reset first and filled only at the very end, so a failure leaves the caller with a default
    // standing and never a half-read one.
    standing = FirewallStanding();
    ComScope com;
    ComRef<INetFwPolicy2> policy;
    ComRef<INetFwRules> rules;
    HRESULT hr = OpenPolicy(m_pfnCreate, policy, rules);
    if (FAILED(hr)) return hr;

    FirewallStanding found;
    hr = ForEachRule(rules.Get(), [&](INetFwRule* pRule) {
        FirewallRuleFacts facts;
        if (!ReadFacts(pRule, facts)) return;
        if (RuleAllowsProgram(facts, strProgram, nPort)) found.lAllowing |= facts.lProfiles & kFirewallAllProfiles;
        if (RuleBlocksProgram(facts, strProgram, nPort)) AddBlockRule(found.blockRules, facts, strProgram);
    });
    if (FAILED(hr)) return hr;

    LONG lCurrent = 0;
    if (SUCCEEDED(policy->get_CurrentProfileTypes(&lCurrent))) found.lCurrent = lCurrent & kFirewallAllProfiles;
    for (LONG lProfile : {kFirewallDomain, kFirewallPrivate, kFirewallPublic}) {
        // Preset to on, and bits are only ever cleared: a profile counts as off only when Windows
        // says so, and a failed query leaves its bit as it was.
        VARIANT_BOOL on = VARIANT_TRUE;
        if (SUCCEEDED(policy->get_FirewallEnabled(static_cast<NET_FW_PROFILE_TYPE2>(lProfile), &on)) &&
            on == VARIANT_FALSE) {
            found.lEnabled &= ~lProfile;
        }
    }
    standing = found;
    return S_OK;
}

HRESULT CWindowsFirewall::ProgramRule(CString& strProgram, LONG& lProfiles)
{
    strProgram.Empty();
    lProfiles = 0;
    ComScope com;
    ComRef<INetFwRules> rules;
    HRESULT hr = OpenRules(m_pfnCreate, rules);
    if (FAILED(hr)) return hr;
    Bstr name(kFirewallRuleName);
    ComRef<INetFwRule> rule;
    hr = rules->Item(name, rule.Typed());
    // No rule of the name is not an error: the caller gets S_OK with an empty program and no
    // profiles.
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return S_OK;
    if (FAILED(hr)) return hr;
    if (rule.Get() == nullptr) return E_POINTER;
    Bstr application;
    LONG lFound = 0;
    hr = rule->get_ApplicationName(application.Out());
    if (SUCCEEDED(hr)) hr = rule->get_Profiles(&lFound);
    if (FAILED(hr)) return hr;
    strProgram = application.Text();
    lProfiles = lFound & kFirewallAllProfiles;
    return S_OK;
}

HRESULT CWindowsFirewall::RemoveBlockRule(const CString& strName, const CString& strProgram)
{
    ComScope com;
    ComRef<INetFwRules> rules;
    HRESULT hr = OpenRules(m_pfnCreate, rules);
    if (FAILED(hr)) return hr;
    if (strName.IsEmpty() || strProgram.IsEmpty()) return E_INVALIDARG;

    // Rules are collected first and removed after the walk, so the collection does not change
    // under its enumerator. Each pointer holds a reference of its own, released in the loop below.
    std::vector<INetFwRule*> doomed;
    hr = ForEachRule(rules.Get(), [&](INetFwRule* pRule) {
        FirewallRuleFacts facts;
        if (!ReadFacts(pRule, facts)) return;
        // Only inbound block rules that name this program go. A disabled one goes too, while a
        // block rule without an application stays, since it concerns other programs as well.
        if (facts.strName != strName || !facts.bInbound || facts.bAllow || !RuleNamesProgram(facts, strProgram)) return;
        pRule->AddRef();
        doomed.push_back(pRule);
    });
    if (SUCCEEDED(hr) && doomed.empty()) hr = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    // Remove goes by name, and an allow rule may have the same one: each
    // rule to go gets a name of its own first.
    for (INetFwRule* pRule : doomed) {
        if (SUCCEEDED(hr)) {
            Bstr passing(PassingName());
            hr = pRule->put_Name(passing);
            if (SUCCEEDED(hr)) hr = rules->Remove(passing);
        }
        pRule->Release();
    }
    return hr;
}

namespace {

// Whether an enabled inbound rule, of either action, covers TCP connections
// to the program on the port.
bool RuleCoversProgram(const FirewallRuleFacts& rule, const CString& strProgram, unsigned nPort)
{
    if (!rule.bEnabled || !rule.bInbound) return false;
    if (rule.lProtocol != kProtocolTcp && rule.lProtocol != kProtocolAny) return false;
    if ((rule.lProfiles & kFirewallAllProfiles) == 0) return false;
    // A rule may be limited to a service. Empty, "*" and svnserve's own service name count as
    // covering the server; a rule for another service does not.
    if (!rule.strService.IsEmpty() && rule.strService != L"*" && !EqualsNoCase(rule.strService, L"svnserve")) {
        return false;
    }
    // A rule without an application applies to every program, this one included.
    if (!rule.strApplication.IsEmpty() && !RuleNamesProgram(rule, strProgram)) return false;
    // Port 0 asks about the program on no particular port, so the rule's port list is not looked
    // at.
    return nPort == 0 || LocalPortsInclude(rule.strLocalPorts, nPort);
}

}  // namespace

bool RuleAllowsProgram(const FirewallRuleFacts& rule, const CString& strProgram, unsigned nPort)
{
    return rule.bAllow && RuleCoversProgram(rule, strProgram, nPort);
}

bool RuleBlocksProgram(const FirewallRuleFacts& rule, const CString& strProgram, unsigned nPort)
{
    return !rule.bAllow && RuleCoversProgram(rule, strProgram, nPort);
}

// False for a rule without an application, although RuleCoversProgram may still count it. The
// rule's path may hold environment variables and is expanded before the comparison without regard
// to case; strProgram is compared as given.
bool RuleNamesProgram(const FirewallRuleFacts& rule, const CString& strProgram)
{
    return !rule.strApplication.IsEmpty() && EqualsNoCase(Expanded(rule.strApplication), strProgram);
}

bool LocalPortsInclude(const CString& strPorts, unsigned nPort)
{
    const CString strAll = Trimmed(strPorts);
    // A rule without a port list, or with "*", covers every port.
    if (strAll.IsEmpty() || strAll == L"*") return true;
    int nStart = 0;
    for (;;) {
        int nComma = strAll.Find(L',', nStart);
        const CString strItem = Trimmed(nComma < 0 ? strAll.Mid(nStart) : strAll.Mid(nStart, nComma - nStart));
        const int nDash = strItem.Find(L'-');
        unsigned nLow = 0;
        unsigned nHigh = 0;
        // For "80, 3690-3700" and port 3695, "80" is no match; the second item splits at its dash
        // into 3690 and 3700, and the port lies between them, ends included. An item that is not a
        // number or a range, such as a keyword, matches nothing and the search goes on.
        if (nDash < 0) {
            if (ParsePortNumber(strItem, nLow) && nLow == nPort) return true;
        } else if (ParsePortNumber(Trimmed(strItem.Left(nDash)), nLow) &&
                   ParsePortNumber(Trimmed(strItem.Mid(nDash + 1)), nHigh) && nLow <= nPort && nPort <= nHigh) {
            return true;
        }
        if (nComma < 0) return false;
        nStart = nComma + 1;
    }
}
