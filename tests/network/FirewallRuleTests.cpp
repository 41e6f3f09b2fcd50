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
    // iid is the one interface a fake answers to besides IUnknown and IDispatch. The derived
    // classes pass the same constant that the seam's caller asks for.
    explicit FakeDispatch(const IID& iid) : m_iid(iid) {}
    virtual ~FakeDispatch() = default;

    // A fake is known by three ids: IUnknown, IDispatch and its own. Any other id gets a null
    // pointer and E_NOINTERFACE, as COM requires, so a caller that tests either one sees the
    // refusal.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, m_iid)) {
            *ppv = static_cast<Interface*>(this);
            // The pointer handed out carries its own reference, which the caller gives back with
            // Release. The this-> is needed because the base class depends on the template
            // parameter.
            this->AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The count is a plain integer, not an interlocked one, so a fake may be used from one thread
    // only.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_nRefs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The new count is kept in a local because delete this destroys m_nRefs before the return
        // statement runs.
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
    // A new fake starts with one reference, owned by whoever asked for it. That is why the
    // factories and getters below hand out the result of new without another AddRef, and why one
    // Release frees it.
    ULONG m_nRefs = 1;
};

// A null BSTR is a valid empty string in COM, so it gives empty text here. The length comes from
// the BSTR itself, so embedded null characters would be kept.
std::wstring TextOf(BSTR b)
{
    return b != nullptr ? std::wstring(b, ::SysStringLen(b)) : std::wstring();
}

// Hands out a fresh BSTR that the caller must free with SysFreeString. Empty text gives an
// allocated BSTR of length zero, not a null pointer.
HRESULT PutText(BSTR* pOut, const std::wstring& text)
{
    *pOut = ::SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
    return S_OK;
}

// Declared ahead because a rule points at the firewall state that holds it, while the state in
// turn stores rule records and so must be defined after them.
struct FirewallState;

// A rule's properties, as the fakes keep them.
struct RuleRecord {
    // Empty text means the property was never set. For the application that stands for any
    // program, and for the local ports any port.
    std::wstring name, description, application, service, localPorts, grouping;
    // 256 is the firewall API's number for any protocol; TCP is 6 and UDP 17. A rule whose
    // protocol the code forgets to set therefore shows up as 256 in the tests.
    LONG protocol = 256;
    NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_IN;
    NET_FW_ACTION action = NET_FW_ACTION_ALLOW;
    // A new rule starts disabled, so a test that expects an enabled rule proves that the code
    // switched it on.
    VARIANT_BOOL enabled = VARIANT_FALSE;
    LONG profiles = 0x7FFFFFFF;  // NET_FW_PROFILE2_ALL, as a new rule has
};

// A rule the collection handed out changes the firewall's own when renamed,
// as Windows' live rule objects do.
void RenameHeld(FirewallState* pState, const RuleRecord& record, const std::wstring& name);

class FakeRule : public FakeDispatch<INetFwRule> {
public:
    // pHolder is given only for rules that come from the enumerator. A rule made through the seam
    // or returned by Item has none, and renaming it changes nothing but its own record.
    explicit FakeRule(const RuleRecord& record = RuleRecord(), FirewallState* pHolder = nullptr)
        : FakeDispatch(kIidNetFwRule), record(record), m_pHolder(pHolder)
    {
    }
    RuleRecord record;

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* p) override { return PutText(p, record.name); }
    HRESULT STDMETHODCALLTYPE put_Name(BSTR b) override
    {
        // The held rule is looked up by its old name, so this must run before record.name changes.
        // The other way round the search would compare with the new name and find nothing.
        if (m_pHolder != nullptr) RenameHeld(m_pHolder, record, TextOf(b));
        record.name = TextOf(b);
        return S_OK;
    }

// A text property: the getter hands out a new BSTR, the setter copies the text, so the caller
// keeps ownership of what it passed in.
#define TEXT_PROPERTY(Name, field)                                                              \
    HRESULT STDMETHODCALLTYPE get_##Name(BSTR* p) override { return PutText(p, record.field); } \
    HRESULT STDMETHODCALLTYPE put_##Name(BSTR b) override                                       \
    {                                                                                           \
        record.field = TextOf(b);                                                               \
        return S_OK;                                                                            \
    }
// A property of a plain value, stored as given with no range check; a test sees exactly what the
// code wrote.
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
// A property the fake does not keep. Reading or writing it fails with E_NOTIMPL and leaves the out
// parameter untouched.
#define UNUSED_PROPERTY(Name, Type)                                                  \
    HRESULT STDMETHODCALLTYPE get_##Name(Type*) override { return E_NOTIMPL; }     \
    HRESULT STDMETHODCALLTYPE put_##Name(Type) override { return E_NOTIMPL; }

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

private:
    // Not owned and not counted. The state must outlive each rule that points at it; in these
    // tests it is a member of the fixture.
    FirewallState* m_pHolder;
};

// What the fake firewall holds and what was done to it.
struct FirewallState {
    // Order matters: Remove and Item take the first rule of a name, and Add appends at the end.
    std::vector<RuleRecord> rules;
    // Calls refused through hrChange are not logged, so an empty log means that no change went
    // through.
    std::vector<std::wstring> log;  // "Add <name>", "Remove <name>"
    // Any failure code here makes Add and Remove return it before they touch the rules or the log.
    // Renaming a rule and reading are not affected.
    HRESULT hrChange = S_OK;        // the answer of Add and Remove (E_ACCESSDENIED: not elevated)
    // When false, Item and the enumerator answer E_NOTIMPL, while get_Count still works.
    bool bCanList = true;
    LONG lCurrent = 0;      // CurrentProfileTypes; 0: the call fails
    // A mask of profile bits: with the domain bit set, get_FirewallEnabled answers false for the
    // domain profile and true for the others.
    LONG lFirewallOff = 0;  // profiles whose FirewallEnabled is false
};

// Finds the stored rule by value, since records carry no identity. Name, application, action,
// direction and protocol must all agree; ports and profiles are not compared. A TCP and a UDP
// block rule of one name are thus told apart by protocol, and an allow rule of that name by its
// action. Without a match nothing happens.
void RenameHeld(FirewallState* pState, const RuleRecord& record, const std::wstring& name)
{
    for (RuleRecord& held : pState->rules) {
        if (held.name == record.name && held.application == record.application && held.action == record.action &&
            held.direction == record.direction && held.protocol == record.protocol) {
            // Only the first match is renamed. Of two rules equal in all five fields, the first
            // rename takes the first one, and the next then finds the second, because the first no
            // longer has the old name.
            held.name = name;
            return;
        }
    }
}

// Has its own reference counting because IEnumVARIANT derives from IUnknown, not from IDispatch,
// so FakeDispatch does not fit.
class FakeEnum : public IEnumVARIANT {
public:
    // The rules are copied when the enumerator is made. Adding, removing or renaming during a walk
    // therefore neither skips nor repeats a rule, while the state pointer lets a rename still
    // reach the live list.
    explicit FakeEnum(FirewallState& state) : m_rules(state.rules), m_pState(&state) {}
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
    // Fills up to celt variants and reports how many through pFetched, which may be null. With
    // three rules and celt 2, the first call returns S_OK with two, the second S_FALSE with one.
    // Callers must look at the count and not only at the result, since S_FALSE is a success code.
    HRESULT STDMETHODCALLTYPE Next(ULONG celt, VARIANT* rgVar, ULONG* pFetched) override
    {
        ULONG n = 0;
        while (n < celt && m_nNext < m_rules.size()) {
            rgVar[n].vt = VT_DISPATCH;
            // The rule's first reference passes to the variant, so clearing the variant frees it.
            // The rule gets the state pointer, which makes its renames take effect in the
            // firewall.
            rgVar[n].pdispVal = new FakeRule(m_rules[m_nNext++], m_pState);
            ++n;
        }
        if (pFetched != nullptr) *pFetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    // The position may move past the end. That does no harm to Next, which compares with less-than
    // and then returns S_FALSE with none fetched.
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
    // The copy taken at construction, not the firewall's live list.
    std::vector<RuleRecord> m_rules;
    FirewallState* m_pState;
    size_t m_nNext = 0;
    ULONG m_nRefs = 1;
};

// Keeps no rules itself but works on the test's state by reference, so several collections fetched
// from one firewall all see the same rules.
class FakeRules : public FakeDispatch<INetFwRules> {
public:
    explicit FakeRules(FirewallState& state) : FakeDispatch(kIidNetFwRules), m_state(state) {}

    HRESULT STDMETHODCALLTYPE get_Count(LONG* pCount) override
    {
        *pCount = static_cast<LONG>(m_state.rules.size());
        return S_OK;
    }
    // Appends a rule even when the name is already taken, as Windows does; replacing is the
    // caller's job.
    HRESULT STDMETHODCALLTYPE Add(INetFwRule* pRule) override
    {
        // The failure comes before the log entry and the change, so a refused call leaves no
        // trace.
        if (FAILED(m_state.hrChange)) return m_state.hrChange;
        // The cast holds only for rules made by these fakes, such as those from CreateFake. The
        // record is copied, so later changes to the caller's object do not reach the firewall.
        RuleRecord record = static_cast<FakeRule*>(pRule)->record;
        m_state.log.push_back(L"Add " + record.name);
        m_state.rules.push_back(record);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Remove(BSTR name) override
    {
        if (FAILED(m_state.hrChange)) return m_state.hrChange;
        // Logged even if no rule has the name, so a Remove entry shows that the call was made, not
        // that something went.
        m_state.log.push_back(L"Remove " + TextOf(name));
        // Like Windows: the first rule of the name goes, none is no error.
        for (auto it = m_state.rules.begin(); it != m_state.rules.end(); ++it) {
            if (it->name == TextOf(name)) {
                // Erasing invalidates the iterator, so the loop must end right after it. One call
                // takes one rule; removing three duplicates needs three calls.
                m_state.rules.erase(it);
                break;
            }
        }
        return S_OK;
    }
    // Returns a detached copy of the first rule of the name. Without a holder, a rename through it
    // would not reach the firewall, unlike one through the enumerator.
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
        // A missing name is a failure here, while Remove takes it as success. Code that looks for
        // remaining rules can use this answer to stop.
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    // Each call makes a new enumerator with its own snapshot and position, so a second walk sees
    // the changes made during the first.
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** ppEnum) override
    {
        *ppEnum = nullptr;
        if (!m_state.bCanList) return E_NOTIMPL;
        *ppEnum = new FakeEnum(m_state);
        return S_OK;
    }

private:
    FirewallState& m_state;
};

// Answers the rules, the current profiles and the on or off state per profile from the test's
// state. The rest of the interface is there because it is pure virtual, and answers E_NOTIMPL.
class FakePolicy : public FakeDispatch<INetFwPolicy2> {
public:
    explicit FakePolicy(FirewallState& state) : FakeDispatch(kIidNetFwPolicy2), m_state(state) {}

    HRESULT STDMETHODCALLTYPE get_Rules(INetFwRules** ppRules) override
    {
        *ppRules = new FakeRules(m_state);
        return S_OK;
    }
    // A zero makes the call fail, which is how a test plays a system that cannot tell its current
    // networks. The out value is written either way.
    HRESULT STDMETHODCALLTYPE get_CurrentProfileTypes(LONG* pProfiles) override
    {
        *pProfiles = m_state.lCurrent;
        return m_state.lCurrent != 0 ? S_OK : E_NOTIMPL;
    }
    // Tests one profile's bit in the mask of switched-off profiles, so with an untouched state the
    // firewall is on everywhere.
    HRESULT STDMETHODCALLTYPE get_FirewallEnabled(NET_FW_PROFILE_TYPE2 profile, VARIANT_BOOL* pEnabled) override
    {
        *pEnabled = (m_state.lFirewallOff & profile) != 0 ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }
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
// Shared by all tests of this program and filled by both creation functions, so the fixture
// empties it before each test.
std::vector<std::wstring> g_created;

// Stands in for CoCreateInstance. Class and interface must both match; the object comes with one
// reference that belongs to the caller. g_pState must be set before a policy is made, because it
// is dereferenced here.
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
    // A request for an unexpected class or interface fails like an unregistered one and leaves
    // this entry as a trace.
    g_created.push_back(L"other");
    return REGDB_E_CLASSNOTREG;
}

// The seam of a system without the interface. Each attempt is recorded, which lets a test count
// how often the code asked.
HRESULT CreateNothing(REFCLSID, REFIID, void** ppv)
{
    *ppv = nullptr;
    g_created.push_back(L"refused");
    return REGDB_E_CLASSNOTREG;
}

const wchar_t kProgram[] = L"C:\\Program Files\\Subversion\\bin\\svnserve.exe";

// Every test gets a new fixture object, and with it an empty firewall that grants all changes.
// Tests prepare m_state directly and then call m_firewall, which reaches that state through
// g_pState.
class FirewallRuleTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_pState = &m_state;
        g_created.clear();
    }
    // The state dies with the fixture, so the global pointer must not outlast the test.
    void TearDown() override { g_pState = nullptr; }

    // An enabled TCP rule for the program. What it leaves alone keeps the record's defaults:
    // inbound, allow, any port, all profiles.
    static RuleRecord Rule(const std::wstring& name, const std::wstring& application)
    {
        RuleRecord record;
        record.name = name;
        record.application = application;
        record.protocol = 6;
        record.enabled = VARIANT_TRUE;
        return record;
    }

    // Uses EXPECT and not ASSERT because a fatal assertion returns without a value, which a
    // function with a result cannot do.
    LONG Allowing(const wchar_t* pszProgram, unsigned nPort)
    {
        FirewallStanding standing;
        EXPECT_EQ(S_OK, m_firewall.ReadStanding(pszProgram, nPort, standing));
        return standing.lAllowing;
    }

    // The same rule turned into a block rule. The protocol is a parameter because the Windows
    // alert leaves one for TCP and one for UDP.
    static RuleRecord BlockRule(const std::wstring& name, const std::wstring& application, LONG protocol)
    {
        RuleRecord record = Rule(name, application);
        record.action = NET_FW_ACTION_BLOCK;
        record.protocol = protocol;
        return record;
    }

    // Declared before the firewall under test and so destroyed after it: fakes it might still hold
    // refer to this state.
    FirewallState m_state;
    CWindowsFirewall m_firewall{CreateFake};
};

TEST_F(FirewallRuleTest, AddsOneInboundTcpAllowRuleForTheProgram)
{
    ASSERT_EQ(S_OK, m_firewall.AddProgramRule(kProgram, kDefaultFirewallProfiles));
    ASSERT_EQ(1u, m_state.rules.size());
    const RuleRecord& rule = m_state.rules[0];
    // The name is spelled out rather than taken from kFirewallRuleName. Changing the constant
    // breaks this test, a reminder that rules already on users' machines are found by that name.
    EXPECT_EQ(L"Depotwarden (svnserve)", rule.name);
    EXPECT_EQ(kProgram, rule.application);
    EXPECT_EQ(6, rule.protocol) << "TCP";
    EXPECT_EQ(NET_FW_RULE_DIR_IN, rule.direction);
    EXPECT_EQ(NET_FW_ACTION_ALLOW, rule.action);
    EXPECT_EQ(VARIANT_TRUE, rule.enabled);
    // Pins the default: domain and private networks, not public ones.
    EXPECT_EQ(kFirewallDomain | kFirewallPrivate, rule.profiles);
    EXPECT_TRUE(rule.localPorts.empty()) << "any port: the port may change";
    EXPECT_TRUE(rule.service.empty());
    EXPECT_FALSE(rule.description.empty());
    EXPECT_EQ(L"Depotwarden", rule.grouping);
}

TEST_F(FirewallRuleTest, AddingReplacesEveryRuleOfTheNameAndKeepsOthers)
{
    // One old rule stands before the foreign one and one after it, so a version that stops after
    // the first Remove, or at a rule of another name, fails.
    m_state.rules = {Rule(kFirewallRuleName, L"C:\\Old\\svnserve.exe"), Rule(L"Other", kProgram),
                     Rule(kFirewallRuleName, L"C:\\Older\\svnserve.exe")};
    ASSERT_EQ(S_OK, m_firewall.AddProgramRule(kProgram, kFirewallAllProfiles));
    ASSERT_EQ(2u, m_state.rules.size());
    EXPECT_EQ(L"Other", m_state.rules[0].name);
    EXPECT_EQ(kFirewallRuleName, m_state.rules[1].name);
    EXPECT_EQ(kProgram, m_state.rules[1].application);
    EXPECT_EQ(kFirewallAllProfiles, m_state.rules[1].profiles);
    // The new rule must be added after the old ones are gone. Remove goes by name alone, so
    // clearing the name afterwards would take the new rule as well.
    EXPECT_EQ(L"Add Depotwarden (svnserve)", m_state.log.back());
}

TEST_F(FirewallRuleTest, RemovingTakesEveryRuleOfTheNameAndNoneIsNoError)
{
    m_state.rules = {Rule(kFirewallRuleName, kProgram), Rule(L"Other", kProgram), Rule(kFirewallRuleName, kProgram)};
    ASSERT_EQ(S_OK, m_firewall.RemoveProgramRule());
    ASSERT_EQ(1u, m_state.rules.size());
    EXPECT_EQ(L"Other", m_state.rules[0].name);
    // By now no rule of the name is left, and asking again still succeeds.
    EXPECT_EQ(S_OK, m_firewall.RemoveProgramRule());
}

TEST_F(FirewallRuleTest, WithoutTheRightsNothingChangesAndTheErrorIsReported)
{
    m_state.rules = {Rule(kFirewallRuleName, L"C:\\Old\\svnserve.exe")};
    // From here on the fake refuses Add and Remove, while listing still works, as for a user who
    // is not elevated.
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
    // The arguments are checked before anything is touched. Had the old rule been removed first, a
    // Remove entry would stand here.
    EXPECT_TRUE(m_state.log.empty());
}

TEST_F(FirewallRuleTest, TellsTheProfilesInWhichSomeRuleAllowsTheProgram)
{
    // Four rules, each with its own reason: ours names the program, the second opens the port to
    // any program, the third opens other ports, and the last names the program but is disabled.
    // Each enabled one has a different profile, so the resulting bits tell which rules were
    // counted.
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

    // Our rule adds private and the port rule domain. Public would mean that the rule for 80 and
    // 443 was counted, and the disabled rule, which covers all profiles, would also bring it in.
    EXPECT_EQ(kFirewallPrivate | kFirewallDomain, Allowing(kProgram, 3690));
    // On port 3691 the rule for 3690 no longer helps, which leaves our rule with its any port.
    EXPECT_EQ(kFirewallPrivate, Allowing(kProgram, 3691));
    // For a program at another path our rule drops out; the rule without a program still applies.
    EXPECT_EQ(kFirewallDomain, Allowing(L"C:\\Elsewhere\\svnserve.exe", 3690));

    m_state.rules.clear();
    EXPECT_EQ(0, Allowing(kProgram, 3690));
}

TEST_F(FirewallRuleTest, AFirewallThatCannotListSaysSo)
{
    m_state.bCanList = false;
    FirewallStanding standing;
    // A value that no reading gives, so the zero below proves that the call cleared the result
    // although it failed.
    standing.lAllowing = -1;
    EXPECT_EQ(E_NOTIMPL, m_firewall.ReadStanding(kProgram, 3690, standing));
    EXPECT_EQ(0, standing.lAllowing);
    // Starts with text for the same reason: a failed read must not leave an old path behind.
    CString strProgram = L"x";
    LONG lProfiles = -1;
    EXPECT_EQ(E_NOTIMPL, m_firewall.ProgramRule(strProgram, lProfiles));
    EXPECT_TRUE(strProgram.IsEmpty());
}

TEST_F(FirewallRuleTest, WithoutTheInterfaceEveryCallSaysNotAvailable)
{
    // A separate firewall, because the fixture's own one is wired to the working seam.
    CWindowsFirewall firewall(CreateNothing);
    FirewallStanding standing;
    standing.lAllowing = -1;
    CString strProgram;
    LONG lProfiles = -1;
    EXPECT_EQ(kFirewallUnavailable, firewall.AddProgramRule(kProgram, kDefaultFirewallProfiles));
    EXPECT_EQ(kFirewallUnavailable, firewall.RemoveProgramRule());
    EXPECT_EQ(kFirewallUnavailable, firewall.ReadStanding(kProgram, 3690, standing));
    EXPECT_EQ(0, standing.lAllowing);
    EXPECT_EQ(kFirewallUnavailable, firewall.ProgramRule(strProgram, lProfiles));
    EXPECT_EQ(kFirewallUnavailable, firewall.RemoveBlockRule(L"svnserve.exe", kProgram));
    // Five calls, five refused creations: each call tries again and gives up after the policy. A
    // call that went on to create a rule object would add a sixth entry.
    EXPECT_EQ(std::vector<std::wstring>(5, L"refused"), g_created) << "only the policy was asked for";
}

// Windows' alert, cancelled, leaves two block rules named after the program
// (TCP and UDP); the firewall's profiles are read alongside the rules.
TEST_F(FirewallRuleTest, ReadsBlockRulesTheCurrentProfilesAndWhereTheFirewallIsOn)
{
    RuleRecord ours = Rule(kFirewallRuleName, kProgram);
    ours.profiles = kFirewallDomain | kFirewallPrivate;
    RuleRecord alertTcp = BlockRule(L"svnserve.exe", kProgram, 6);
    RuleRecord alertUdp = BlockRule(L"svnserve.exe", kProgram, 17);
    // Both alert rules cover the public profile alone, which our allow rule leaves out.
    alertTcp.profiles = alertUdp.profiles = kFirewallPublic;
    RuleRecord portBlock = BlockRule(L"no svn", L"", 6);
    portBlock.localPorts = L"3690";
    portBlock.profiles = kFirewallDomain;
    RuleRecord disabled = BlockRule(L"old block", kProgram, 6);
    disabled.enabled = VARIANT_FALSE;
    // Five block rules, of which two count: the alert's TCP rule and the port rule. The UDP one
    // has the wrong protocol, one is disabled, and the last names another program.
    m_state.rules = {ours, alertTcp, alertUdp, portBlock, disabled, BlockRule(L"other", L"C:\\Other\\x.exe", 6)};
    m_state.lCurrent = kFirewallPublic;
    // Switched off for domain, where the port rule blocks, so the standing must report block rules
    // and enabled profiles independently.
    m_state.lFirewallOff = kFirewallDomain;

    FirewallStanding standing;
    ASSERT_EQ(S_OK, m_firewall.ReadStanding(kProgram, 3690, standing));
    EXPECT_EQ(kFirewallDomain | kFirewallPrivate, standing.lAllowing);
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(2u, standing.blockRules.size());
    EXPECT_EQ(CString(L"svnserve.exe"), standing.blockRules[0].strName);
    EXPECT_EQ(kFirewallPublic, standing.blockRules[0].lProfiles);
    EXPECT_TRUE(standing.blockRules[0].bNamesProgram);
    EXPECT_EQ(CString(L"no svn"), standing.blockRules[1].strName);
    EXPECT_FALSE(standing.blockRules[1].bNamesProgram) << "it blocks every program on the port";
    EXPECT_EQ(kFirewallPublic, standing.lCurrent);
    // All three profiles less domain, which was switched off above.
    EXPECT_EQ(kFirewallPrivate | kFirewallPublic, standing.lEnabled);
    // The port rule is left out although it blocks too: it does not name the program, and removing
    // it would open the port for others.
    EXPECT_EQ(std::vector<CString>{L"svnserve.exe"}, RemovableBlockRules(standing));
    // The current network is public, where the alert's TCP rule blocks.
    EXPECT_EQ(FirewallBlockedByRule, JudgeFirewall(standing).reach);

    // Zero makes the fake's profile call fail. The reading as a whole must still succeed, with
    // zero for unknown networks.
    m_state.lCurrent = 0;
    ASSERT_EQ(S_OK, m_firewall.ReadStanding(kProgram, 3690, standing));
    EXPECT_EQ(0, standing.lCurrent) << "unknown";
}

// Remove goes by name, and the alert's allow and block rules share one: only
// the inbound block rules for the program go.
TEST_F(FirewallRuleTest, RemovesOnlyTheBlockRulesOfTheNameForTheProgram)
{
    // The allow rule stands first on purpose. Remove takes the first rule of a name, so a plain
    // Remove by name would hit this one and leave the block rules in place.
    RuleRecord allow = Rule(L"svnserve.exe", kProgram);
    RuleRecord outbound = BlockRule(L"svnserve.exe", kProgram, 6);
    outbound.direction = NET_FW_RULE_DIR_OUT;
    // Two of the six must go, the TCP and the UDP block for this program. The others differ in one
    // point each: action, program, direction or name.
    m_state.rules = {allow, BlockRule(L"svnserve.exe", kProgram, 6), BlockRule(L"svnserve.exe", kProgram, 17),
                     BlockRule(L"svnserve.exe", L"C:\\Other\\svnserve.exe", 6), outbound,
                     BlockRule(L"Other name", kProgram, 6)};
    ASSERT_EQ(S_OK, m_firewall.RemoveBlockRule(L"svnserve.exe", kProgram));
    // Fatal, since the checks below index the four rules, which must have kept their order.
    ASSERT_EQ(4u, m_state.rules.size());
    EXPECT_EQ(NET_FW_ACTION_ALLOW, m_state.rules[0].action);
    EXPECT_EQ(L"C:\\Other\\svnserve.exe", m_state.rules[1].application);
    EXPECT_EQ(NET_FW_RULE_DIR_OUT, m_state.rules[2].direction);
    EXPECT_EQ(L"Other name", m_state.rules[3].name);
    EXPECT_EQ(L"svnserve.exe", m_state.rules[0].name) << "the allow rule keeps its name";
    // Rules may be renamed on the way to tell them apart for Remove, so the survivors are checked
    // for their old name too.
    EXPECT_EQ(L"svnserve.exe", m_state.rules[1].name);

    // A second call finds no matching block rule and says so. RemoveProgramRule, in contrast,
    // treats nothing to remove as success.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), m_firewall.RemoveBlockRule(L"svnserve.exe", kProgram));
    m_state.hrChange = E_ACCESSDENIED;
    // A matching rule is put back, since otherwise the call would end with the not-found answer
    // before the refusal could show.
    m_state.rules.push_back(BlockRule(L"svnserve.exe", kProgram, 6));
    EXPECT_EQ(E_ACCESSDENIED, m_firewall.RemoveBlockRule(L"svnserve.exe", kProgram));
}

TEST_F(FirewallRuleTest, ReadsTheProgramOurRuleNames)
{
    // With no rule at all the read succeeds, and the empty program path is what says that our rule
    // is absent.
    CString strProgram;
    LONG lProfiles = -1;
    ASSERT_EQ(S_OK, m_firewall.ProgramRule(strProgram, lProfiles));
    EXPECT_TRUE(strProgram.IsEmpty());
    RuleRecord ours = Rule(kFirewallRuleName, L"C:\\Old\\svnserve.exe");
    ours.profiles = kFirewallPrivate;
    // Ours comes second and the first rule names the current program, so picking by position or by
    // program instead of by rule name gives the wrong path.
    m_state.rules = {Rule(L"Other", kProgram), ours};
    ASSERT_EQ(S_OK, m_firewall.ProgramRule(strProgram, lProfiles));
    EXPECT_EQ(CString(L"C:\\Old\\svnserve.exe"), strProgram);
    EXPECT_EQ(kFirewallPrivate, lProfiles);
}

// Uses the default constructor and so the real object creation. The checks are loose where systems
// differ: they ask that the interface is reached and that results are well formed.
TEST(WindowsFirewallTest, WinesFirewallInterfaceTakesTheCalls)
{
    // Wine's INetFwPolicy2 accepts rules without keeping them and cannot
    // list them; what matters here is that the real objects are made and
    // the calls go through.
    CWindowsFirewall firewall;
    EXPECT_EQ(S_OK, firewall.AddProgramRule(L"C:\\dw-test\\svnserve.exe", kDefaultFirewallProfiles));
    EXPECT_EQ(S_OK, firewall.RemoveProgramRule());
    FirewallStanding standing;
    standing.lAllowing = -1;
    HRESULT hr = firewall.ReadStanding(L"C:\\dw-test\\svnserve.exe", 3690, standing);
    EXPECT_NE(kFirewallUnavailable, hr);
    // Both outcomes are allowed. A failed read must have cleared the value set to -1 above; a
    // successful one must give usable numbers.
    if (FAILED(hr)) {
        EXPECT_EQ(0, standing.lAllowing);
    } else {
        // Clears the known profile bits from the answer; whatever remains would be a bit that the
        // code does not know.
        EXPECT_EQ(0, standing.lCurrent & ~kFirewallAllProfiles) << "profile bits only";
        // Whatever Wine answers, the verdict is one of the four.
        EXPECT_LE(static_cast<int>(JudgeFirewall(standing).reach), static_cast<int>(FirewallBlockedByRule));
    }
    CString strProgram;
    LONG lProfiles = -1;
    hr = firewall.ProgramRule(strProgram, lProfiles);
    EXPECT_NE(kFirewallUnavailable, hr);
    // Nothing of the name for the program: nothing goes, and no crash.
    hr = firewall.RemoveBlockRule(L"dw-test block", L"C:\\dw-test\\svnserve.exe");
    // Neither success nor missing interface: the call has to reach the firewall and then report
    // that there was nothing to remove or that it could not look.
    EXPECT_NE(S_OK, hr);
    EXPECT_NE(kFirewallUnavailable, hr);

    // The same through COM directly, as the documentation names the class.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // Stays null if the creation fails, which the check before Release relies on. The object must
    // be released before CoUninitialize closes the apartment.
    IUnknown* pPolicy = nullptr;
    EXPECT_EQ(S_OK, ::CoCreateInstance(kClsidNetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, kIidNetFwPolicy2,
                                       reinterpret_cast<void**>(&pPolicy)));
    if (pPolicy != nullptr) pPolicy->Release();
    ::CoUninitialize();
}

// One row of a table test. In the test of block rules the field allows holds the expected answer
// of RuleBlocksProgram, so true there means kept out.
struct FactsCase {
    const char* name;
    FirewallRuleFacts facts;
    unsigned nPort;
    bool allows;
};

// Sets the program and ports and leaves the rest at the defaults of FirewallRuleFacts. The cases
// below rely on those defaults describing an enabled inbound allow rule that covers TCP.
FirewallRuleFacts Facts(const wchar_t* pszApplication, const wchar_t* pszPorts = L"*")
{
    FirewallRuleFacts facts;
    facts.strApplication = pszApplication;
    facts.strLocalPorts = pszPorts;
    return facts;
}

// Works on a copy and returns it, so a case can differ from a plain rule in one field and still
// fit in a table row.
template <class Change>
FirewallRuleFacts Changed(FirewallRuleFacts facts, Change change)
{
    change(facts);
    return facts;
}

TEST(FirewallRuleFactsTest, WhichRulesLetTheProgramIn)
{
    ::SetEnvironmentVariableW(L"DW_TEST_PROGRAMS", L"C:\\Program Files");
    // Each row changes one thing against the first. The range row 3000-3689,3691-4000 leaves out
    // just 3690, which catches a wrong bound on either side, and port 0 means the port is not
    // looked at, so a rule for 80 still counts.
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
        // The case name goes into the message, since all rows share this one line.
        EXPECT_EQ(c.allows, RuleAllowsProgram(c.facts, kProgram, c.nPort)) << c.name;
    }
    ::SetEnvironmentVariableW(L"DW_TEST_PROGRAMS", nullptr);
}

TEST(FirewallRuleFactsTest, WhichRulesKeepTheProgramOut)
{
    // Turns an allow rule into a block rule on its own copy of the facts.
    auto block = [](FirewallRuleFacts facts) {
        facts.bAllow = false;
        return facts;
    };
    // The same matching as for allow rules with the action reversed. The last row is a plain allow
    // rule, which must never count as a block.
    const FactsCase cases[] = {
        {"SameProgram", block(Facts(kProgram)), 3690, true},
        {"AnyProgramOnThePort", block(Facts(L"", L"3690")), 3690, true},
        {"OtherPort", block(Facts(L"", L"80")), 3690, false},
        {"OtherProgram", block(Facts(L"C:\\Other\\svnserve.exe")), 3690, false},
        {"Udp", Changed(block(Facts(kProgram)), [](FirewallRuleFacts& f) { f.lProtocol = 17; }), 3690, false},
        {"Disabled", Changed(block(Facts(kProgram)), [](FirewallRuleFacts& f) { f.bEnabled = false; }), 3690, false},
        {"Allow", Facts(kProgram), 3690, false},
    };
    for (const FactsCase& c : cases) {
        EXPECT_EQ(c.allows, RuleBlocksProgram(c.facts, kProgram, c.nPort)) << c.name;
    }
}

// The columns: the standing's allowing profiles, its one block rule's
// profiles (0: none), the current profiles (0: unknown), the profiles where
// the firewall is off; then the verdict and the profile it names.
TEST(FirewallVerdictTest, OnlyTheCurrentNetworksCountAndBlockRulesWin)
{
    // The last column is compared only when the expected verdict is not open; open rows carry 0
    // there as a filler.
    struct Row {
        const char* name;
        LONG allowing, blocking, current, off;
        FirewallReach reach;
        LONG profile;
    };
    // Short names to keep the rows readable: domain with private, and all three profiles.
    const LONG DP = kFirewallDomain | kFirewallPrivate;
    const LONG ALL = kFirewallAllProfiles;
    // With several current networks one uncovered network is enough: private and public against a
    // domain and private rule gives public. With unknown networks the verdict is milder: one
    // profile that lets the program in, by a rule or by a firewall that is off, makes it open.
    const Row rows[] = {
        {"HomeAndWorkRuleOnAPublicNetwork", DP, 0, kFirewallPublic, 0, FirewallOtherProfiles, kFirewallPublic},
        {"HomeAndWorkRuleOnAPrivateNetwork", DP, 0, kFirewallPrivate, 0, FirewallOpen, 0},
        {"AllowAndBlockForTheProgram", ALL, ALL, kFirewallPrivate, 0, FirewallBlockedByRule, kFirewallPrivate},
        {"BlockedOnlyElsewhere", ALL, kFirewallPublic, kFirewallDomain, 0, FirewallOpen, 0},
        {"NoRule", 0, 0, kFirewallPublic, 0, FirewallNoRule, kFirewallPublic},
        {"FirewallOffOnTheCurrentNetwork", 0, 0, kFirewallPublic, kFirewallPublic, FirewallOpen, 0},
        {"FirewallOffElsewhere", 0, 0, kFirewallPublic, DP, FirewallNoRule, kFirewallPublic},
        {"TwoNetworksOneBlocked", DP, 0, kFirewallPrivate | kFirewallPublic, 0, FirewallOtherProfiles, kFirewallPublic},
        {"UnknownNetworkSomeRule", DP, 0, 0, 0, FirewallOpen, 0},
        {"UnknownNetworkNoRule", 0, 0, 0, 0, FirewallNoRule, kFirewallPublic},
        {"UnknownNetworkBlockedEverywhere", ALL, ALL, 0, 0, FirewallBlockedByRule, ALL},
        {"UnknownNetworkFirewallOffSomewhere", 0, 0, 0, kFirewallPrivate, FirewallOpen, 0},
    };
    for (const Row& row : rows) {
        FirewallStanding standing;
        standing.lAllowing = row.allowing;
        // Zero means no block rule at all, not a block rule without profiles.
        if (row.blocking != 0) {
            FirewallBlockRule rule;
            rule.strName = L"svnserve.exe";
            rule.lProfiles = row.blocking;
            standing.blockRules.push_back(rule);
        }
        standing.lCurrent = row.current;
        // The table lists where the firewall is off, the standing where it is on. Off for domain
        // and private leaves public.
        standing.lEnabled = kFirewallAllProfiles & ~row.off;
        const FirewallVerdict verdict = JudgeFirewall(standing);
        EXPECT_EQ(row.reach, verdict.reach) << row.name;
        // An open verdict has no obstacle to name, so its profile and rule are not checked.
        if (row.reach == FirewallOpen) continue;
        EXPECT_EQ(row.profile, verdict.lProfile) << row.name;
        // A rule name is expected only when a block rule decides; the other verdicts must leave it
        // empty.
        const CString strRule = row.reach == FirewallBlockedByRule ? CString(L"svnserve.exe") : CString();
        EXPECT_EQ(strRule, verdict.strRule) << row.name;
    }
}

TEST(FirewallRuleFactsTest, LocalPortLists)
{
    struct Row {
        const wchar_t* ports;
        unsigned port;
        bool included;
    };
    // Numbers are compared whole, so 3690 includes neither 369 nor 36900. Empty entries between
    // commas are skipped, while a reversed range, an open-ended one, letters, or a number above
    // 65535 match nothing and do not fail the call.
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
