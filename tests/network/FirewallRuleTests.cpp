// The firewall rule through INetFwPolicy2. Wine's firewall accepts rules but
// keeps none and cannot list them, so the rules are checked against a
// firewall of the test's own, handed out through the object-making seam: it
// records what the code adds and removes and lists the rules it holds. The
// real CoCreateInstance runs once against Wine's firewall; a system without
// the interface is the seam failing every creation.
#include "network/FirewallRule.h"

#include <oleauto.h>
#include <netfw.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// IUnknown and IDispatch for the fakes: reference counted, no type information.
template <class Interface>
class FakeDispatch : public Interface {
public:
    explicit FakeDispatch(const IID& iid) : m_iid(iid) {}
    virtual ~FakeDispatch() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, m_iid)) {
            *ppv = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_nRefs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG n = --m_nRefs;
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override
    {
        *pctinfo = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

private:
    IID m_iid;
    ULONG m_nRefs = 1;
};

std::wstring TextOf(BSTR b)
{
    return b != nullptr ? std::wstring(b, ::SysStringLen(b)) : std::wstring();
}

HRESULT PutText(BSTR* pOut, const std::wstring& text)
{
    *pOut = ::SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
    return S_OK;
}

// A rule's properties, as the fakes keep them.
struct RuleRecord {
    std::wstring name, description, application, service, localPorts, grouping;
    LONG protocol = 256;
    NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_IN;
    NET_FW_ACTION action = NET_FW_ACTION_ALLOW;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    LONG profiles = 0x7FFFFFFF;  // NET_FW_PROFILE2_ALL, as a new rule has
};

class FakeRule : public FakeDispatch<INetFwRule> {
public:
    explicit FakeRule(const RuleRecord& record = RuleRecord()) : FakeDispatch(kIidNetFwRule), record(record) {}
    RuleRecord record;

#define TEXT_PROPERTY(Name, field)                                                              \
    HRESULT STDMETHODCALLTYPE get_##Name(BSTR* p) override { return PutText(p, record.field); } \
    HRESULT STDMETHODCALLTYPE put_##Name(BSTR b) override                                       \
    {                                                                                           \
        record.field = TextOf(b);                                                               \
        return S_OK;                                                                            \
    }
#define VALUE_PROPERTY(Name, Type, field)                                \
    HRESULT STDMETHODCALLTYPE get_##Name(Type* p) override               \
    {                                                                    \
        *p = record.field;                                               \
        return S_OK;                                                     \
    }                                                                    \
    HRESULT STDMETHODCALLTYPE put_##Name(Type v) override                \
    {                                                                    \
        record.field = v;                                                \
        return S_OK;                                                     \
    }
#define UNUSED_PROPERTY(Name, Type)                                                  \
    HRESULT STDMETHODCALLTYPE get_##Name(Type*) override { return E_NOTIMPL; }     \
    HRESULT STDMETHODCALLTYPE put_##Name(Type) override { return E_NOTIMPL; }

    TEXT_PROPERTY(Name, name)
    TEXT_PROPERTY(Description, description)
    TEXT_PROPERTY(ApplicationName, application)
    TEXT_PROPERTY(ServiceName, service)
    VALUE_PROPERTY(Protocol, LONG, protocol)
    TEXT_PROPERTY(LocalPorts, localPorts)
    UNUSED_PROPERTY(RemotePorts, BSTR)
    UNUSED_PROPERTY(LocalAddresses, BSTR)
    UNUSED_PROPERTY(RemoteAddresses, BSTR)
    UNUSED_PROPERTY(IcmpTypesAndCodes, BSTR)
    VALUE_PROPERTY(Direction, NET_FW_RULE_DIRECTION, direction)
    UNUSED_PROPERTY(Interfaces, VARIANT)
    UNUSED_PROPERTY(InterfaceTypes, BSTR)
    VALUE_PROPERTY(Enabled, VARIANT_BOOL, enabled)
    TEXT_PROPERTY(Grouping, grouping)
    VALUE_PROPERTY(Profiles, LONG, profiles)
    UNUSED_PROPERTY(EdgeTraversal, VARIANT_BOOL)
    VALUE_PROPERTY(Action, NET_FW_ACTION, action)
#undef TEXT_PROPERTY
#undef VALUE_PROPERTY
#undef UNUSED_PROPERTY
};

// What the fake firewall holds and what was done to it.
struct FirewallState {
    std::vector<RuleRecord> rules;
    std::vector<std::wstring> log;  // "Add <name>", "Remove <name>"
    HRESULT hrChange = S_OK;        // the answer of Add and Remove (E_ACCESSDENIED: not elevated)
    bool bCanList = true;
};

class FakeEnum : public IEnumVARIANT {
public:
    explicit FakeEnum(const std::vector<RuleRecord>& rules) : m_rules(rules) {}
    virtual ~FakeEnum() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEnumVARIANT)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_nRefs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG n = --m_nRefs;
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG celt, VARIANT* rgVar, ULONG* pFetched) override
    {
        ULONG n = 0;
        while (n < celt && m_nNext < m_rules.size()) {
            rgVar[n].vt = VT_DISPATCH;
            rgVar[n].pdispVal = new FakeRule(m_rules[m_nNext++]);
            ++n;
        }
        if (pFetched != nullptr) *pFetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override
    {
        m_nNext += celt;
        return m_nNext <= m_rules.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        m_nNext = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT**) override { return E_NOTIMPL; }

private:
    std::vector<RuleRecord> m_rules;
    size_t m_nNext = 0;
    ULONG m_nRefs = 1;
};

class FakeRules : public FakeDispatch<INetFwRules> {
public:
    explicit FakeRules(FirewallState& state) : FakeDispatch(kIidNetFwRules), m_state(state) {}

    HRESULT STDMETHODCALLTYPE get_Count(LONG* pCount) override
    {
        *pCount = static_cast<LONG>(m_state.rules.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Add(INetFwRule* pRule) override
    {
        if (FAILED(m_state.hrChange)) return m_state.hrChange;
        RuleRecord record = static_cast<FakeRule*>(pRule)->record;
        m_state.log.push_back(L"Add " + record.name);
        m_state.rules.push_back(record);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Remove(BSTR name) override
    {
        if (FAILED(m_state.hrChange)) return m_state.hrChange;
        m_state.log.push_back(L"Remove " + TextOf(name));
        // Like Windows: the first rule of the name goes, none is no error.
        for (auto it = m_state.rules.begin(); it != m_state.rules.end(); ++it) {
            if (it->name == TextOf(name)) {
                m_state.rules.erase(it);
                break;
            }
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Item(BSTR name, INetFwRule** ppRule) override
    {
        *ppRule = nullptr;
        if (!m_state.bCanList) return E_NOTIMPL;
        for (const RuleRecord& record : m_state.rules) {
            if (record.name == TextOf(name)) {
                *ppRule = new FakeRule(record);
                return S_OK;
            }
        }
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** ppEnum) override
    {
        *ppEnum = nullptr;
        if (!m_state.bCanList) return E_NOTIMPL;
        *ppEnum = new FakeEnum(m_state.rules);
        return S_OK;
    }

private:
    FirewallState& m_state;
};

class FakePolicy : public FakeDispatch<INetFwPolicy2> {
public:
    explicit FakePolicy(FirewallState& state) : FakeDispatch(kIidNetFwPolicy2), m_state(state) {}

    HRESULT STDMETHODCALLTYPE get_Rules(INetFwRules** ppRules) override
    {
        *ppRules = new FakeRules(m_state);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentProfileTypes(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FirewallEnabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_FirewallEnabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ExcludedInterfaces(NET_FW_PROFILE_TYPE2, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ExcludedInterfaces(NET_FW_PROFILE_TYPE2, VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2, VARIANT_BOOL*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2, VARIANT_BOOL) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_UnicastResponsesToMulticastBroadcastDisabled(NET_FW_PROFILE_TYPE2,
                                                                               VARIANT_BOOL*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_UnicastResponsesToMulticastBroadcastDisabled(NET_FW_PROFILE_TYPE2,
                                                                               VARIANT_BOOL) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_ServiceRestriction(INetFwServiceRestriction**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnableRuleGroup(LONG, BSTR, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsRuleGroupEnabled(LONG, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RestoreLocalFirewallDefaults() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DefaultInboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultInboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultOutboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultOutboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_IsRuleGroupCurrentlyEnabled(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_LocalPolicyModifyState(NET_FW_MODIFY_STATE*) override { return E_NOTIMPL; }

private:
    FirewallState& m_state;
};

// The seam's fake firewall, and every class asked for.
FirewallState* g_pState = nullptr;
std::vector<std::wstring> g_created;

HRESULT CreateFake(REFCLSID clsid, REFIID iid, void** ppv)
{
    *ppv = nullptr;
    if (IsEqualCLSID(clsid, kClsidNetFwPolicy2) && IsEqualIID(iid, kIidNetFwPolicy2)) {
        g_created.push_back(L"policy");
        *ppv = static_cast<INetFwPolicy2*>(new FakePolicy(*g_pState));
        return S_OK;
    }
    if (IsEqualCLSID(clsid, kClsidNetFwRule) && IsEqualIID(iid, kIidNetFwRule)) {
        g_created.push_back(L"rule");
        *ppv = static_cast<INetFwRule*>(new FakeRule());
        return S_OK;
    }
    g_created.push_back(L"other");
    return REGDB_E_CLASSNOTREG;
}

HRESULT CreateNothing(REFCLSID, REFIID, void** ppv)
{
    *ppv = nullptr;
    g_created.push_back(L"refused");
    return REGDB_E_CLASSNOTREG;
}

const wchar_t kProgram[] = L"C:\\Program Files\\Subversion\\bin\\svnserve.exe";

class FirewallRuleTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_pState = &m_state;
        g_created.clear();
    }
    void TearDown() override { g_pState = nullptr; }

    static RuleRecord Rule(const std::wstring& name, const std::wstring& application)
    {
        RuleRecord record;
        record.name = name;
        record.application = application;
        record.protocol = 6;
        record.enabled = VARIANT_TRUE;
        return record;
    }

    FirewallState m_state;
    CWindowsFirewall m_firewall{CreateFake};
};

TEST_F(FirewallRuleTest, AddsOneInboundTcpAllowRuleForTheProgram)
{
    ASSERT_EQ(S_OK, m_firewall.AddProgramRule(kProgram, kDefaultFirewallProfiles));
    ASSERT_EQ(1u, m_state.rules.size());
    const RuleRecord& rule = m_state.rules[0];
    EXPECT_EQ(L"Depotwarden (svnserve)", rule.name);
    EXPECT_EQ(kProgram, rule.application);
    EXPECT_EQ(6, rule.protocol) << "TCP";
    EXPECT_EQ(NET_FW_RULE_DIR_IN, rule.direction);
    EXPECT_EQ(NET_FW_ACTION_ALLOW, rule.action);
    EXPECT_EQ(VARIANT_TRUE, rule.enabled);
    EXPECT_EQ(kFirewallDomain | kFirewallPrivate, rule.profiles);
    EXPECT_TRUE(rule.localPorts.empty()) << "any port: the port may change";
    EXPECT_TRUE(rule.service.empty());
    EXPECT_FALSE(rule.description.empty());
    EXPECT_EQ(L"Depotwarden", rule.grouping);
}

TEST_F(FirewallRuleTest, AddingReplacesEveryRuleOfTheNameAndKeepsOthers)
{
    m_state.rules = {Rule(kFirewallRuleName, L"C:\\Old\\svnserve.exe"), Rule(L"Other", kProgram),
                     Rule(kFirewallRuleName, L"C:\\Older\\svnserve.exe")};
    ASSERT_EQ(S_OK, m_firewall.AddProgramRule(kProgram, kFirewallAllProfiles));
    ASSERT_EQ(2u, m_state.rules.size());
    EXPECT_EQ(L"Other", m_state.rules[0].name);
    EXPECT_EQ(kFirewallRuleName, m_state.rules[1].name);
    EXPECT_EQ(kProgram, m_state.rules[1].application);
    EXPECT_EQ(kFirewallAllProfiles, m_state.rules[1].profiles);
    EXPECT_EQ(L"Add Depotwarden (svnserve)", m_state.log.back());
}

TEST_F(FirewallRuleTest, RemovingTakesEveryRuleOfTheNameAndNoneIsNoError)
{
    m_state.rules = {Rule(kFirewallRuleName, kProgram), Rule(L"Other", kProgram), Rule(kFirewallRuleName, kProgram)};
    ASSERT_EQ(S_OK, m_firewall.RemoveProgramRule());
    ASSERT_EQ(1u, m_state.rules.size());
    EXPECT_EQ(L"Other", m_state.rules[0].name);
    EXPECT_EQ(S_OK, m_firewall.RemoveProgramRule());
}

TEST_F(FirewallRuleTest, WithoutTheRightsNothingChangesAndTheErrorIsReported)
{
    m_state.rules = {Rule(kFirewallRuleName, L"C:\\Old\\svnserve.exe")};
    m_state.hrChange = E_ACCESSDENIED;
    EXPECT_EQ(E_ACCESSDENIED, m_firewall.AddProgramRule(kProgram, kDefaultFirewallProfiles));
    EXPECT_EQ(E_ACCESSDENIED, m_firewall.RemoveProgramRule());
    ASSERT_EQ(1u, m_state.rules.size());
    EXPECT_EQ(L"C:\\Old\\svnserve.exe", m_state.rules[0].application) << "the old rule stays";
}

TEST_F(FirewallRuleTest, RefusesAnEmptyProgramOrNoProfile)
{
    EXPECT_EQ(E_INVALIDARG, m_firewall.AddProgramRule(L"", kDefaultFirewallProfiles));
    EXPECT_EQ(E_INVALIDARG, m_firewall.AddProgramRule(kProgram, 0));
    EXPECT_TRUE(m_state.log.empty());
}

TEST_F(FirewallRuleTest, TellsTheProfilesInWhichSomeRuleAllowsTheProgram)
{
    RuleRecord ours = Rule(kFirewallRuleName, kProgram);
    ours.profiles = kFirewallPrivate;
    RuleRecord anyProgramOnThePort = Rule(L"svn port", L"");
    anyProgramOnThePort.localPorts = L"3690";
    anyProgramOnThePort.profiles = kFirewallDomain;
    RuleRecord otherPort = Rule(L"web", L"");
    otherPort.localPorts = L"80,443";
    otherPort.profiles = kFirewallPublic;
    RuleRecord disabled = Rule(L"off", kProgram);
    disabled.enabled = VARIANT_FALSE;
    m_state.rules = {ours, anyProgramOnThePort, otherPort, disabled};

    LONG lProfiles = -1;
    ASSERT_EQ(S_OK, m_firewall.ProfilesAllowing(kProgram, 3690, lProfiles));
    EXPECT_EQ(kFirewallPrivate | kFirewallDomain, lProfiles);
    ASSERT_EQ(S_OK, m_firewall.ProfilesAllowing(kProgram, 3691, lProfiles));
    EXPECT_EQ(kFirewallPrivate, lProfiles);
    ASSERT_EQ(S_OK, m_firewall.ProfilesAllowing(L"C:\\Elsewhere\\svnserve.exe", 3690, lProfiles));
    EXPECT_EQ(kFirewallDomain, lProfiles);

    m_state.rules.clear();
    ASSERT_EQ(S_OK, m_firewall.ProfilesAllowing(kProgram, 3690, lProfiles));
    EXPECT_EQ(0, lProfiles);
}

TEST_F(FirewallRuleTest, AFirewallThatCannotListSaysSo)
{
    m_state.bCanList = false;
    LONG lProfiles = -1;
    EXPECT_EQ(E_NOTIMPL, m_firewall.ProfilesAllowing(kProgram, 3690, lProfiles));
    EXPECT_EQ(0, lProfiles);
}

TEST_F(FirewallRuleTest, WithoutTheInterfaceEveryCallSaysNotAvailable)
{
    CWindowsFirewall firewall(CreateNothing);
    LONG lProfiles = -1;
    EXPECT_EQ(kFirewallUnavailable, firewall.AddProgramRule(kProgram, kDefaultFirewallProfiles));
    EXPECT_EQ(kFirewallUnavailable, firewall.RemoveProgramRule());
    EXPECT_EQ(kFirewallUnavailable, firewall.ProfilesAllowing(kProgram, 3690, lProfiles));
    EXPECT_EQ(0, lProfiles);
    EXPECT_EQ(std::vector<std::wstring>(3, L"refused"), g_created) << "only the policy was asked for";
}

TEST(WindowsFirewallTest, WinesFirewallInterfaceTakesTheCalls)
{
    // Wine's INetFwPolicy2 accepts rules without keeping them and cannot
    // list them; what matters here is that the real objects are made and
    // the calls go through.
    CWindowsFirewall firewall;
    EXPECT_EQ(S_OK, firewall.AddProgramRule(L"C:\\dw-test\\svnserve.exe", kDefaultFirewallProfiles));
    EXPECT_EQ(S_OK, firewall.RemoveProgramRule());
    LONG lProfiles = -1;
    HRESULT hr = firewall.ProfilesAllowing(L"C:\\dw-test\\svnserve.exe", 3690, lProfiles);
    EXPECT_NE(kFirewallUnavailable, hr);
    if (FAILED(hr)) {
        EXPECT_EQ(0, lProfiles);
    }

    // The same through COM directly, as the documentation names the class.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    IUnknown* pPolicy = nullptr;
    EXPECT_EQ(S_OK, ::CoCreateInstance(kClsidNetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, kIidNetFwPolicy2,
                                       reinterpret_cast<void**>(&pPolicy)));
    if (pPolicy != nullptr) pPolicy->Release();
    ::CoUninitialize();
}

struct FactsCase {
    const char* name;
    FirewallRuleFacts facts;
    unsigned nPort;
    bool allows;
};

FirewallRuleFacts Facts(const wchar_t* pszApplication, const wchar_t* pszPorts = L"*")
{
    FirewallRuleFacts facts;
    facts.strApplication = pszApplication;
    facts.strLocalPorts = pszPorts;
    return facts;
}

template <class Change>
FirewallRuleFacts Changed(FirewallRuleFacts facts, Change change)
{
    change(facts);
    return facts;
}

TEST(FirewallRuleFactsTest, WhichRulesLetTheProgramIn)
{
    ::SetEnvironmentVariableW(L"DW_TEST_PROGRAMS", L"C:\\Program Files");
    const FactsCase cases[] = {
        {"SameProgram", Facts(kProgram), 3690, true},
        {"OtherCase", Facts(L"c:\\PROGRAM FILES\\subversion\\BIN\\SVNSERVE.EXE"), 3690, true},
        {"EnvironmentVariable", Facts(L"%DW_TEST_PROGRAMS%\\Subversion\\bin\\svnserve.exe"), 3690, true},
        {"OtherProgram", Facts(L"C:\\Other\\svnserve.exe"), 3690, false},
        {"AnyProgramAnyPort", Facts(L""), 3690, true},
        {"PortListed", Facts(L"", L"80, 3690"), 3690, true},
        {"PortInRange", Facts(L"", L"3000-4000"), 3690, true},
        {"PortOutsideRange", Facts(L"", L"3000-3689,3691-4000"), 3690, false},
        {"Keyword", Facts(L"", L"RPC"), 3690, false},
        {"PortNotLookedAt", Facts(L"", L"80"), 0, true},
        {"AnyProtocol", Changed(Facts(kProgram), [](FirewallRuleFacts& f) { f.lProtocol = 256; }), 3690, true},
        {"Udp", Changed(Facts(kProgram), [](FirewallRuleFacts& f) { f.lProtocol = 17; }), 3690, false},
        {"Outbound", Changed(Facts(kProgram), [](FirewallRuleFacts& f) { f.bInbound = false; }), 3690, false},
        {"Block", Changed(Facts(kProgram), [](FirewallRuleFacts& f) { f.bAllow = false; }), 3690, false},
        {"Disabled", Changed(Facts(kProgram), [](FirewallRuleFacts& f) { f.bEnabled = false; }), 3690, false},
        {"NoProfile", Changed(Facts(kProgram), [](FirewallRuleFacts& f) { f.lProfiles = 0; }), 3690, false},
        {"OurService", Changed(Facts(kProgram), [](FirewallRuleFacts& f) { f.strService = L"svnserve"; }), 3690, true},
        {"AnyService", Changed(Facts(kProgram), [](FirewallRuleFacts& f) { f.strService = L"*"; }), 3690, true},
        {"OtherService", Changed(Facts(kProgram), [](FirewallRuleFacts& f) { f.strService = L"w3svc"; }), 3690, false},
    };
    for (const FactsCase& c : cases) {
        EXPECT_EQ(c.allows, RuleAllowsProgram(c.facts, kProgram, c.nPort)) << c.name;
    }
    ::SetEnvironmentVariableW(L"DW_TEST_PROGRAMS", nullptr);
}

TEST(FirewallRuleFactsTest, LocalPortLists)
{
    struct Row {
        const wchar_t* ports;
        unsigned port;
        bool included;
    };
    const Row rows[] = {
        {L"", 3690, true},        {L"*", 1, true},          {L"3690", 3690, true},
        {L"3690", 369, false},    {L"36900", 3690, false},  {L"1-65535", 65535, true},
        {L"4000-3000", 3690, false}, {L"a-b", 3690, false}, {L"3690-", 3690, false},
        {L",3690,", 3690, true},  {L"99999", 3690, false},  {L"RPC-EPMap", 3690, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.included, LocalPortsInclude(row.ports, row.port))
            << testing::PrintToString(std::wstring(row.ports)) << " port " << row.port;
    }
}

}  // namespace
