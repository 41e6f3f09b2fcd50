// The creating user's rights on the service: one allow entry merged into the
// DACL, the other entries kept. Wine's service manager keeps no DACL, so the
// merge is checked through the store of the test support; the real calls run
// once on a throw-away service of the test's own.
#include "service/ServiceSecurity.h"

#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServiceSecurityStore.h"
#include "TestEnvironment.h"

using testsupport::ServiceSecurityStore;

namespace {

// The store reports entry.sid as text, so this string is compared with it directly. It has to be a
// well-formed SID, because an account name such as L"Administrator" is refused with
// ERROR_INVALID_SID.
const wchar_t kUser[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";

// A service made for one test under a name of its own and deleted at the
// end, even when the test fails early. It is never started.
class ThrowAwayService {
public:
    // Checks nothing itself. If either call fails, m_hService stays null, and the fixture's SetUp
    // turns that into a test failure.
    ThrowAwayService()
    {
        // The process id keeps test processes that run at the same time from asking for the same
        // service name.
        m_name = L"dwtest-security-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(::GetTickCount());
        m_hManager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        // The quotes keep a path with spaces in one piece; without them the service manager could
        // take the part before a space for the program.
        const std::wstring binaryPath = L"\"" + testenv::StandinExe() + L"\" --service";
        // SERVICE_ALL_ACCESS covers the reading and writing of the DACL that the grant needs and
        // the DELETE right that the destructor needs. Demand start means that a service left
        // behind by a crash is not started at boot.
        m_hService = ::CreateServiceW(m_hManager, m_name.c_str(), m_name.c_str(), SERVICE_ALL_ACCESS,
                                      SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                      binaryPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    ~ThrowAwayService()
    {
        // DeleteService only marks the service. It goes away once the last handle to it is closed,
        // so the close has to follow.
        if (m_hService != nullptr) {
            ::DeleteService(m_hService);
            ::CloseServiceHandle(m_hService);
        }
        if (m_hManager != nullptr) ::CloseServiceHandle(m_hManager);
    }
    // A copy would delete the service and close both handles a second time.
    ThrowAwayService(const ThrowAwayService&) = delete;
    ThrowAwayService& operator=(const ThrowAwayService&) = delete;

    SC_HANDLE Handle() const { return m_hService; }
    const std::wstring& Name() const { return m_name; }

private:
    std::wstring m_name;
    SC_HANDLE m_hManager = nullptr;
    SC_HANDLE m_hService = nullptr;
};

// Each test gets a fresh service and a fresh store. SetServiceSecurity keeps a pointer to m_store
// beyond the call, so TearDown has to take it back before the members are destroyed.
class ServiceSecurityTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, so no test runs with a null handle.
        ASSERT_NE(m_service.Handle(), nullptr) << "no throw-away service";
        SetServiceSecurity(&m_store);
    }
    void TearDown() override { SetServiceSecurity(nullptr); }

    // Keeps the order of the entries, so comparing the result with an earlier list also shows that
    // none of the others moved.
    std::vector<ServiceSecurityStore::Entry> EntriesBesides(const std::wstring& sid) const
    {
        std::vector<ServiceSecurityStore::Entry> others;
        for (const ServiceSecurityStore::Entry& entry : m_store.AllowEntries()) {
            if (entry.sid != sid) others.push_back(entry);
        }
        return others;
    }

    ThrowAwayService m_service;
    ServiceSecurityStore m_store;
};

TEST_F(ServiceSecurityTest, GrantsTheUserOneEntryAndKeepsTheOthers)
{
    const std::vector<ServiceSecurityStore::Entry> before = m_store.AllowEntries();
    // Makes sure that the store starts with entries that could get lost; with an empty DACL the
    // comparison below would prove nothing.
    ASSERT_EQ(4u, before.size());

    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GrantServiceRights(m_service.Handle(), kUser));

    EXPECT_EQ(1, m_store.SetCalls());
    EXPECT_EQ(m_service.Handle(), m_store.LastSetHandle());
    EXPECT_EQ(before, EntriesBesides(kUser)) << m_store.Sddl();
    std::vector<ServiceSecurityStore::Entry> mine;
    for (const ServiceSecurityStore::Entry& entry : m_store.AllowEntries()) {
        if (entry.sid == kUser) mine.push_back(entry);
    }
    ASSERT_EQ(1u, mine.size()) << m_store.Sddl();
    EXPECT_EQ(kServiceUserRights, mine[0].dwRights);
    EXPECT_EQ(0, mine[0].flags) << "the entry is not inherited and does not inherit";
    // Neither change nor deletion, nor the control that pauses.
    EXPECT_EQ(0u, mine[0].dwRights & (SERVICE_CHANGE_CONFIG | DELETE | WRITE_DAC | WRITE_OWNER |
                                       SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL));
}

TEST_F(ServiceSecurityTest, AGrantToAUserWhoHasRightsAddsToThemInOneEntry)
{
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GrantServiceRights(m_service.Handle(), kUser, SERVICE_QUERY_STATUS));
    // Without a third argument the grant is for kServiceUserRights. The earlier
    // SERVICE_QUERY_STATUS must be merged into that one entry, not stand beside it.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GrantServiceRights(m_service.Handle(), kUser));
    int nMine = 0;
    for (const ServiceSecurityStore::Entry& entry : m_store.AllowEntries()) {
        if (entry.sid == kUser) {
            ++nMine;
            EXPECT_EQ(kServiceUserRights, entry.dwRights);
        }
    }
    EXPECT_EQ(1, nMine) << m_store.Sddl();
}

TEST_F(ServiceSecurityTest, TheEntryGoesAfterTheExplicitEntriesAndDenialsStay)
{
    const std::wstring user = kUser;
    // RP is SERVICE_START, WP is SERVICE_STOP, LC is SERVICE_QUERY_STATUS, and ID marks an
    // inherited entry. The user thus begins with start denied, and with start and stop allowed.
    m_store.Reset((L"D:(D;;RP;;;" + user + L")(A;;LC;;;SY)(A;;RPWP;;;" + user + L")(A;ID;LC;;;BA)").c_str());
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GrantServiceRights(m_service.Handle(), kUser));
    using Entry = ServiceSecurityStore::Entry;
    // The user's allow entry keeps SERVICE_STOP and gains the granted rights. It stands behind the
    // other explicit entry but before the inherited one. Windows reads a DACL from the front, so
    // the denial of start has to stay first to keep its effect.
    const std::vector<Entry> expected = {
        {user, SERVICE_START, 0, ACCESS_DENIED_ACE_TYPE},
        {L"S-1-5-18", SERVICE_QUERY_STATUS, 0, ACCESS_ALLOWED_ACE_TYPE},
        {user, kServiceUserRights | SERVICE_STOP, 0, ACCESS_ALLOWED_ACE_TYPE},
        {L"S-1-5-32-544", SERVICE_QUERY_STATUS, INHERITED_ACE, ACCESS_ALLOWED_ACE_TYPE},
    };
    EXPECT_EQ(expected, m_store.Entries()) << m_store.Sddl();
}

TEST_F(ServiceSecurityTest, ALongDaclIsReadWhole)
{
    // More entries than the first read's buffer holds.
    std::wstring sddl = L"D:";
    // The SIDs differ, 2000 to 2023 at the end, so that no two entries can be merged. Each entry
    // takes 36 bytes, 8 plus a SID of 28, which makes the DACL 8 + 24 * 36 = 872 bytes long.
    for (int i = 0; i < 24; ++i) sddl += L"(A;;LCRP;;;S-1-5-21-1-2-3-" + std::to_wstring(2000 + i) + L")";
    m_store.Reset(sddl.c_str());
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GrantServiceRights(m_service.Handle(), kUser));
    EXPECT_EQ(25u, m_store.AllowEntries().size());
    EXPECT_TRUE(m_store.Grants(kUser, kServiceUserRights));
}

TEST_F(ServiceSecurityTest, ADaclThatGrantsEveryoneEverythingStaysAsItIs)
{
    // A null DACL lets everyone do everything, while an empty one lets nobody in. The grant has to
    // tell them apart and succeed without writing.
    m_store.ResetToNullDacl();
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GrantServiceRights(m_service.Handle(), kUser));
    EXPECT_EQ(0, m_store.SetCalls()) << "a DACL of one entry would lock everyone else out";
}

TEST_F(ServiceSecurityTest, FailuresAreReportedAndChangeNothing)
{
    const std::wstring before = m_store.Sddl();
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_SID), GrantServiceRights(m_service.Handle(), L"Administrator"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_SID), GrantServiceRights(m_service.Handle(), L""));
    EXPECT_EQ(0, m_store.SetCalls());

    m_store.FailQuery(ERROR_ACCESS_DENIED);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GrantServiceRights(m_service.Handle(), kUser));
    EXPECT_EQ(0, m_store.SetCalls());
    // Clears the query failure, so that the next grant gets as far as the set call.
    m_store.FailQuery(ERROR_SUCCESS);

    m_store.FailSet(ERROR_ACCESS_DENIED);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GrantServiceRights(m_service.Handle(), kUser));
    EXPECT_EQ(before, m_store.Sddl());
}

TEST_F(ServiceSecurityTest, TheRealCallsOfTheServiceManagerAcceptTheGrant)
{
    // Takes the store out again, so that the grant and the query below reach the real service
    // manager.
    SetServiceSecurity(nullptr);
    CString strUser;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), CurrentUserSid(strUser));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GrantServiceRights(m_service.Handle(), strUser));

    // Read back by the real call. Wine answers with an empty DACL whatever
    // was set; a manager that keeps DACLs must show the entry.
    DWORD cbNeeded = 0;
    std::vector<BYTE> descriptor(4096);
    ASSERT_TRUE(::QueryServiceObjectSecurity(m_service.Handle(), DACL_SECURITY_INFORMATION, descriptor.data(),
                                             static_cast<DWORD>(descriptor.size()), &cbNeeded));
    BOOL bPresent = FALSE;
    BOOL bDefaulted = FALSE;
    PACL pDacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor.data(), &bPresent, &pDacl, &bDefaulted));
    // pDacl means something only when bPresent is set. It points into descriptor, which therefore
    // has to stay alive while the entries are read.
    std::vector<ServiceSecurityStore::Entry> entries = testsupport::AllowEntriesOf(bPresent ? pDacl : nullptr);
    if (!entries.empty()) {
        DWORD dwGranted = 0;
        for (const ServiceSecurityStore::Entry& entry : entries) {
            // The rights are gathered over all of the user's entries, as a manager may keep them
            // in more than one. The mask below lets further rights pass.
            if (entry.sid == strUser.Str()) dwGranted |= entry.dwRights;
        }
        EXPECT_EQ(kServiceUserRights, dwGranted & kServiceUserRights);
    }

    // The service still answers the user.
    SC_HANDLE hManager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    // Rights are checked when a handle is opened, so the handle from the creation would show
    // nothing about the new DACL. Asking for SERVICE_START does not start the service.
    SC_HANDLE hOpened = ::OpenServiceW(hManager, m_service.Name().c_str(), SERVICE_QUERY_STATUS | SERVICE_START);
    EXPECT_NE(hOpened, nullptr);
    if (hOpened != nullptr) ::CloseServiceHandle(hOpened);
    ::CloseServiceHandle(hManager);
}

TEST(CurrentUserSidTest, IsTheTokensUser)
{
    CString strSid;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), CurrentUserSid(strSid));
    // Find gives the position of the match, so 0 means that the SID begins with this prefix.
    EXPECT_EQ(0, strSid.Find(L"S-1-5-")) << strSid.GetString();
    PSID pSid = nullptr;
    ASSERT_TRUE(::ConvertStringSidToSidW(strSid, &pSid));
    // The name the system gives that SID is this process's user name.
    wchar_t szName[256];
    wchar_t szDomain[256];
    // The counts go in as buffer sizes in characters and come back as the lengths of the names.
    DWORD cchName = 256;
    DWORD cchDomain = 256;
    SID_NAME_USE use;
    ASSERT_TRUE(::LookupAccountSidW(nullptr, pSid, szName, &cchName, szDomain, &cchDomain, &use));
    ::LocalFree(pSid);
    wchar_t szUser[256];
    DWORD cchUser = 256;
    ASSERT_TRUE(::GetUserNameW(szUser, &cchUser));
    // Windows account names ignore case, so the two calls may spell the name differently.
    EXPECT_EQ(0, ::lstrcmpiW(szUser, szName)) << "user " << testing::PrintToString(std::wstring(szUser));
}

}  // namespace
