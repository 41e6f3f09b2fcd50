// The service control manager as the program calls it: the real manager's
// calls against the system's manager (with a test service of its own, never
// "svnserve"), the failure actions, and the stand-in that fails chosen calls.
#include "server/ServerCommandLine.h"
#include "service/ServiceControlManager.h"
#include "service/ServiceRecovery.h"

#include "TestEnvironment.h"
#include "UnixPath.h"
#include "driver/FailingServiceManager.h"
#include "driver/Services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using testsupport::FailingServiceManager;
using testsupport::ScmCall;
using testsupport::ScmCallRecord;
using testsupport::ScopedServiceManager;
using testsupport::ServiceConfig;
using testsupport::ServiceConfigOf;
using testsupport::SplitMultiString;

namespace {

// The program reads a service's configuration into a record of this size.
constexpr DWORD kConfigRecordSize = 4096;
// An error no real call of these tests gives, so a failure is known to come
// from a rule and not from the system.
constexpr DWORD kRuleError = ERROR_SERVICE_DATABASE_LOCKED;

// Reads the configuration with the system's call into a record of cbSize bytes.
bool ReadConfig(SC_HANDLE hService, ServiceConfig& config, DWORD cbSize = kConfigRecordSize)
{
    // The manager puts the structure at the start of the buffer and the strings its pointers refer
    // to behind it, so the buffer must still be alive when ServiceConfigOf reads the structure.
    std::vector<BYTE> buffer(cbSize);
    auto* pConfig = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    DWORD cbNeeded = 0;
    // A record that does not fit in cbSize bytes makes the call fail, and config then keeps what
    // it held before. The longest-path test relies on this to learn whether the program's record
    // size is enough.
    if (!::QueryServiceConfigW(hService, pConfig, cbSize, &cbNeeded)) return false;
    config = ServiceConfigOf(*pConfig);
    return true;
}

// Asks the system directly, so an installed FailingServiceManager neither alters the answer nor
// counts the call. A deleted service stays in the manager's database until its last handle is
// closed, so callers that expect false must have closed theirs.
bool ServiceExists(SC_HANDLE hManager, const std::wstring& name)
{
    SC_HANDLE h = ::OpenServiceW(hManager, name.c_str(), SERVICE_QUERY_STATUS);
    if (h) ::CloseServiceHandle(h);
    return h != nullptr;
}

// The dependency list as the system stored it (the service's DependOnService
// value), exactly as written: each entry, then the list's closing NUL.
std::wstring StoredDependencies(const std::wstring& name)
{
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\" + name;
    HKEY hKey = nullptr;
    // The bracketed texts returned on failure carry no closing NULs, so they can never equal a
    // stored list, and they show in the failed comparison which step went wrong.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
        return L"<no key>";
    // Room for 256 characters. A longer value makes the query fail with ERROR_MORE_DATA, which
    // comes back as "<no value>".
    wchar_t value[256] = {};
    DWORD cbValue = sizeof value;
    DWORD dwType = 0;
    const LONG lResult =
        ::RegQueryValueExW(hKey, L"DependOnService", nullptr, &dwType, reinterpret_cast<BYTE*>(value), &cbValue);
    ::RegCloseKey(hKey);
    if (lResult != ERROR_SUCCESS) return L"<no value>";
    if (dwType != REG_MULTI_SZ) return L"<not a list>";
    // The size is in bytes and covers the NULs: for Tcpip alone 14 bytes give 7 characters.
    // Passing the length keeps the embedded NULs, which a plain conversion from a pointer would
    // cut off.
    return std::wstring(value, cbValue / sizeof(wchar_t));
}

// The service depends on Tcpip alone: as the system reports it and as it
// stored it. Wine's manager stores the list but reports none.
void ExpectTcpipDependency(const std::vector<std::wstring>& reported, const std::wstring& name)
{
    // Only an empty list under Wine is let through. A list that Wine does report is still
    // compared, and on Windows an empty one fails.
    if (!(reported.empty() && IsRunningUnderWine())) {
        EXPECT_EQ(std::vector<std::wstring>{L"Tcpip"}, reported);
    }
    // Five letters, the entry's NUL and the list's closing NUL make 7. The stored value is checked
    // under Wine as well, so the dependency is verified there even though the reported list is
    // not.
    EXPECT_EQ(std::wstring(L"Tcpip\0\0", 7), StoredDependencies(name));
}

// Creates and deletes test services of its own with the system's calls, so
// that a fault in the code under test cannot leave one behind.
class ServiceManagerTest : public testing::Test {
protected:
    // A failed assertion here keeps the test body from running, but TearDown still runs. That is
    // why TearDown checks the manager handle before closing it.
    void SetUp() override
    {
        // The process id keeps test processes running at the same time from using each other's
        // service.
        m_strName = L"DepotwardenScmTest" + std::to_wstring(::GetCurrentProcessId());
        m_strBinaryPath = BuildServiceCommandLine(testenv::StandinExe().c_str(), L"C:\\repos", L"").Str();
        m_hManager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(nullptr, m_hManager) << "error " << ::GetLastError();
    }

    // Handles go first, because a service marked for deletion is not removed while one is still
    // open. The names follow through the manager handle, which therefore has to be closed last.
    void TearDown() override
    {
        for (SC_HANDLE h : m_handles) ::CloseServiceHandle(h);
        m_handles.clear();
        for (const std::wstring& name : m_created) {
            // The open fails for a name that was never created, was already deleted by the test,
            // or stands in the list twice. The null check turns those cases into nothing to do.
            SC_HANDLE h = ::OpenServiceW(m_hManager, name.c_str(), DELETE);
            if (h) {
                ::DeleteService(h);
                ::CloseServiceHandle(h);
            }
        }
        if (m_hManager) ::CloseServiceHandle(m_hManager);
    }

    // Remembers a handle to close in TearDown.
    SC_HANDLE Keep(SC_HANDLE h)
    {
        // Null is passed back but not stored, so a caller can wrap a creation in Keep and still
        // test the result. Nothing else happens on that path, which leaves the last error for the
        // caller's message.
        if (h) m_handles.push_back(h);
        return h;
    }

    // The service's name is deleted again in TearDown, whoever creates it.
    const std::wstring& WillCreate(const std::wstring& name)
    {
        // The name goes in before the creation is tried, so a test that stops halfway still gets
        // its service removed. Repeated names do no harm in TearDown.
        m_created.push_back(name);
        // The reference points into the vector and is good only until the next name is added. Copy
        // it to keep it, as FailingServiceManagerTest does.
        return m_created.back();
    }

    // Creates a service with the program's record, with the system's call.
    SC_HANDLE CreateTestService(const std::wstring& name, const std::wstring& binaryPath)
    {
        WillCreate(name);
        // The handle belongs to the fixture: TearDown closes it, so a test must not close it on
        // its own without also emptying m_handles. The null account name makes the service run as
        // LocalSystem.
        return Keep(::CreateServiceW(m_hManager, name.c_str(), kServiceDisplayName, SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                     binaryPath.c_str(), nullptr, nullptr, kServiceDependencies, nullptr,
                                     nullptr));
    }

    // The leading :: is needed. Without it the name would find this member again, which hides the
    // function outside the class.
    bool ServiceExists(const std::wstring& name) { return ::ServiceExists(m_hManager, name); }

    std::wstring m_strName;
    std::wstring m_strBinaryPath;
    SC_HANDLE m_hManager = nullptr;
    // Closed in TearDown before the names in m_created are deleted. Null handles are not stored
    // here.
    std::vector<SC_HANDLE> m_handles;
    // Names to delete, whether or not the creation succeeded. A name may appear more than once.
    std::vector<std::wstring> m_created;
};

TEST(ServiceConstants, NameDisplayNameAndDependencyList)
{
    EXPECT_STREQ(L"svnserve", kServiceName);
    EXPECT_STREQ(L"Subversion serve", kServiceDisplayName);
    // Compares 7 characters, 14 bytes, so that both closing NULs are covered. A string comparison
    // would stop at the first NUL and would not notice a list without its second one.
    EXPECT_EQ(0, std::memcmp(L"Tcpip\0\0", kServiceDependencies, 7 * sizeof(wchar_t)));
    EXPECT_EQ(std::vector<std::wstring>{L"Tcpip"}, SplitMultiString(kServiceDependencies));
}

// Goes through the interface for the creation and the read, with the arguments spelled out here,
// so that a wrapper passing a parameter in the wrong place shows up as a wrong field in the
// record.
TEST_F(ServiceManagerTest, CreatesTheProgramsRecordAndReadsItBack)
{
    IServiceControlManager& scm = ServiceControlManager();
    CServiceHandle hManager(scm.OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ASSERT_TRUE(hManager) << "error " << ::GetLastError();
    // The creation below does not go through CreateTestService, so the name has to be registered
    // by hand for TearDown to delete it.
    WillCreate(m_strName);
    CServiceHandle hService(scm.CreateService(hManager, m_strName.c_str(), kServiceDisplayName, SERVICE_ALL_ACCESS,
                                              SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                              SERVICE_ERROR_NORMAL, m_strBinaryPath.c_str(), nullptr, nullptr,
                                              kServiceDependencies, nullptr, nullptr));
    ASSERT_TRUE(hService) << "error " << ::GetLastError();

    // Read back through the real manager, in the record size the program uses.
    std::vector<BYTE> buffer(kConfigRecordSize);
    // The string pointers in this record refer to memory inside buffer, so the checks below need
    // the buffer unchanged and alive.
    auto* pConfig = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    DWORD cbNeeded = 0;
    ASSERT_TRUE(scm.QueryServiceConfig(hService, pConfig, kConfigRecordSize, &cbNeeded)) << "error " << ::GetLastError();
    EXPECT_EQ(static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS), pConfig->dwServiceType);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_DEMAND_START), pConfig->dwStartType);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_ERROR_NORMAL), pConfig->dwErrorControl);
    EXPECT_EQ(m_strBinaryPath, std::wstring(pConfig->lpBinaryPathName));
    // No load order group was given at creation. The manager may report that as a null pointer or
    // as an empty string, and both are accepted.
    EXPECT_STREQ(L"", pConfig->lpLoadOrderGroup ? pConfig->lpLoadOrderGroup : L"");
    EXPECT_EQ(0u, pConfig->dwTagId);
    ExpectTcpipDependency(SplitMultiString(pConfig->lpDependencies), m_strName);
    // The creation passed a null account, which the manager records as LocalSystem.
    EXPECT_STREQ(L"LocalSystem", pConfig->lpServiceStartName);
    EXPECT_STREQ(kServiceDisplayName, pConfig->lpDisplayName);

    // The rights the program opens the service with.
    for (DWORD dwAccess : {DWORD{0xF003F}, DWORD{SERVICE_ALL_ACCESS}, DWORD{GENERIC_EXECUTE}}) {
        SCOPED_TRACE(testing::Message() << "access 0x" << std::hex << dwAccess);
        // The handle is closed at the end of each round, so the three rights are requested
        // independently of each other.
        CServiceHandle hOpened(scm.OpenService(hManager, m_strName.c_str(), dwAccess));
        EXPECT_TRUE(hOpened) << "error " << ::GetLastError();
    }

    // A second creation of the same name is refused.
    WillCreate(m_strName);
    // The first handle is still open here, so the refusal is about a live service of that name and
    // not about one waiting to be deleted.
    CServiceHandle hAgain(scm.CreateService(hManager, m_strName.c_str(), kServiceDisplayName, SERVICE_ALL_ACCESS,
                                            SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                            m_strBinaryPath.c_str(), nullptr, nullptr, kServiceDependencies,
                                            nullptr, nullptr));
    EXPECT_FALSE(hAgain);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_EXISTS), ::GetLastError());
}

TEST_F(ServiceManagerTest, LongestBinaryPathFitsTheConfigurationRecord)
{
    // The stand-in's path, then a root long enough to reach the limit.
    const std::wstring prefix = m_strBinaryPath.substr(0, m_strBinaryPath.find(L" --root ")) + L" --root \"C:\\";
    // Fills up with the letter r, leaving one place for the closing quote. With a prefix of 100
    // characters and a limit of 1000, for example, 899 letters and the quote give 1000 exactly.
    const std::wstring path =
        prefix + std::wstring(kMaxServiceCommandLine - static_cast<int>(prefix.size()) - 1, L'r') + L"\"";
    // Guards the arithmetic above: a path one character short would let the test pass without
    // trying the limit.
    ASSERT_EQ(static_cast<size_t>(kMaxServiceCommandLine), path.size());
    SC_HANDLE hService = CreateTestService(m_strName, path);
    ASSERT_NE(nullptr, hService) << "error " << ::GetLastError();

    ServiceConfig config;
    // Reads with the default record size, the one the program uses. If the structure and its
    // strings outgrew it at this path length, the call would fail here.
    ASSERT_TRUE(ReadConfig(hService, config)) << "error " << ::GetLastError();
    EXPECT_EQ(path, config.binaryPath);
}

// All rows change one service in turn, so each starts from what the row before left. Their order
// matters, because the rows with "no change" values expect the earlier settings to survive.
TEST_F(ServiceManagerTest, ChangedConfigurationReadsBack)
{
    SC_HANDLE hService = CreateTestService(m_strName, m_strBinaryPath);
    ASSERT_NE(nullptr, hService) << "error " << ::GetLastError();
    IServiceControlManager& scm = ServiceControlManager();

    struct Change {
        DWORD dwStartType;
        DWORD dwErrorControl;
        const wchar_t* root;  // null: the binary path stays
        // Read only when root is set; the rows without a root leave it null.
        const wchar_t* port;
        DWORD dwExpectedStartType;
        // Kept apart from the value written, because SERVICE_NO_CHANGE is a request and not
        // something a record holds. The second row writes it and expects SERVICE_ERROR_IGNORE,
        // which the first row had set.
        DWORD dwExpectedErrorControl;
    };
    // What a Start writes (error control ignore, new binary path), then what
    // the autostart check box writes (start type only).
    const Change changes[] = {
        {SERVICE_AUTO_START, SERVICE_ERROR_IGNORE, L"D:\\", L"3691", SERVICE_AUTO_START, SERVICE_ERROR_IGNORE},
        {SERVICE_DEMAND_START, SERVICE_NO_CHANGE, nullptr, nullptr, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE},
        {SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr, nullptr, SERVICE_AUTO_START, SERVICE_ERROR_IGNORE},
        {SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, L"E:\\My Repositories \u4ed3\u5e93\\", L"", SERVICE_DEMAND_START,
         SERVICE_ERROR_NORMAL},
        {SERVICE_AUTO_START, SERVICE_ERROR_IGNORE, L"\\\\server\\share\\repos", L"00080", SERVICE_AUTO_START,
         SERVICE_ERROR_IGNORE},
    };
    std::wstring expectedPath = m_strBinaryPath;
    for (const Change& c : changes) {
        std::wstring path;
        if (c.root) {
            path = BuildServiceCommandLine(testenv::StandinExe().c_str(), c.root, c.port).Str();
            expectedPath = path;
        }
        SCOPED_TRACE(testing::Message() << "start type " << c.dwStartType << ", error control " << c.dwErrorControl
                                        << ", binary path [" << path << "]");
        // A null path asks the manager to keep the stored one, hence the choice between
        // path.c_str() and nullptr. The remaining nulls do the same for the other fields.
        ASSERT_TRUE(scm.ChangeServiceConfig(hService, SERVICE_WIN32_OWN_PROCESS, c.dwStartType, c.dwErrorControl,
                                            c.root ? path.c_str() : nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr))
            << "error " << ::GetLastError();

        ServiceConfig config;
        // Reads with the system's own call and not through scm, so an error in the interface's
        // read could not hide one in its write.
        ASSERT_TRUE(ReadConfig(hService, config)) << "error " << ::GetLastError();
        EXPECT_EQ(static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS), config.dwServiceType);
        EXPECT_EQ(c.dwExpectedStartType, config.dwStartType);
        EXPECT_EQ(c.dwExpectedErrorControl, config.dwErrorControl);
        EXPECT_EQ(expectedPath, config.binaryPath);
        // Null fields leave the rest of the record as it was; Wine's manager
        // though drops the stored dependency list on every change.
        if (!IsRunningUnderWine()) ExpectTcpipDependency(config.dependencies, m_strName);
        EXPECT_EQ(std::wstring(kServiceDisplayName), config.displayName);
    }
}

TEST_F(ServiceManagerTest, QueriesAndInterrogatesAStoppedService)
{
    SC_HANDLE hService = CreateTestService(m_strName, m_strBinaryPath);
    ASSERT_NE(nullptr, hService) << "error " << ::GetLastError();
    IServiceControlManager& scm = ServiceControlManager();

    SERVICE_STATUS status = {};
    ASSERT_TRUE(scm.QueryServiceStatus(hService, &status)) << "error " << ::GetLastError();
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), status.dwCurrentState);

    // The query above has already left SERVICE_STOPPED in the record. Overwriting it with a
    // pattern means the state checked below must have come from the ControlService call.
    std::memset(&status, 0xA5, sizeof status);
    // Interrogating a stopped service fails, yet the manager still fills in the status. A caller
    // can thus learn the state from a call that returned false.
    EXPECT_FALSE(scm.ControlService(hService, SERVICE_CONTROL_INTERROGATE, &status));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE), ::GetLastError());
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), status.dwCurrentState);

    EXPECT_FALSE(scm.ControlService(hService, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE), ::GetLastError());
}

TEST_F(ServiceManagerTest, DeletedServiceIsGone)
{
    ASSERT_NE(nullptr, CreateTestService(m_strName, m_strBinaryPath)) << "error " << ::GetLastError();
    // DeleteService only marks the service; it goes away when the last handle to it is closed. The
    // fixture's handle would keep it present, so it is closed here, and the list emptied so that
    // TearDown does not close it a second time.
    for (SC_HANDLE h : m_handles) ::CloseServiceHandle(h);
    m_handles.clear();
    IServiceControlManager& scm = ServiceControlManager();
    {
        // Both handles live in this block, so they are closed at its end, which lets the deletion
        // take effect before the checks that follow.
        CServiceHandle hManager(scm.OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        ASSERT_TRUE(hManager);
        CServiceHandle hService(scm.OpenService(hManager, m_strName.c_str(), 0xF003F));
        ASSERT_TRUE(hService) << "error " << ::GetLastError();
        EXPECT_TRUE(scm.DeleteService(hService)) << "error " << ::GetLastError();
    }
    EXPECT_FALSE(ServiceExists(m_strName));
    // ServiceExists gives just yes or no, so the service is opened once more to see the error
    // code. It has to say that the service does not exist, not merely that access was refused.
    SC_HANDLE h = ::OpenServiceW(m_hManager, m_strName.c_str(), 0xF003F);
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST), ::GetLastError());
    if (h) ::CloseServiceHandle(h);
}

// Nothing creates m_strName in this test, and the process id in it makes a leftover from elsewhere
// unlikely to match.
TEST_F(ServiceManagerTest, AbsentServiceCannotBeOpened)
{
    IServiceControlManager& scm = ServiceControlManager();
    CServiceHandle hService(scm.OpenService(m_hManager, m_strName.c_str(), SERVICE_ALL_ACCESS));
    EXPECT_FALSE(hService);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST), ::GetLastError());
}

// Recovery: the arguments as the manager receives them, and as the system
// stores them.
TEST_F(ServiceManagerTest, RecoveryAsksForThreeRestartsAndAResetAfterADay)
{
    SC_HANDLE hService = CreateTestService(m_strName, m_strBinaryPath);
    ASSERT_NE(nullptr, hService) << "error " << ::GetLastError();

    FailingServiceManager scm;
    {
        ScopedServiceManager installed(scm);
        EXPECT_TRUE(SetServiceRecovery(hService)) << "error " << ::GetLastError();
    }
    // Stops the test if the call was not made, since the record read next would then say nothing
    // about SetServiceRecovery.
    ASSERT_EQ(1, scm.Calls(ScmCall::ChangeServiceConfig2));
    const ScmCallRecord call = scm.LastCall(ScmCall::ChangeServiceConfig2);
    EXPECT_EQ(hService, call.hObject);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_CONFIG_FAILURE_ACTIONS), call.dwInfoLevel);
    // The reset period is in seconds: 24 x 60 x 60 = 86400, one day.
    EXPECT_EQ(86400u, call.dwResetPeriod);
    EXPECT_EQ(L"", call.strRebootMsg);
    EXPECT_EQ(L"", call.strCommand);
    // Must hold before the loop below, which indexes three actions.
    ASSERT_EQ(3u, call.actions.size());
    // Delays in milliseconds: 5 seconds, 30 seconds and one minute for the first, second and third
    // failure.
    const DWORD delays[] = {5000, 30000, 60000};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(SC_ACTION_RESTART, call.actions[i].Type) << "action " << i;
        EXPECT_EQ(delays[i], call.actions[i].Delay) << "action " << i;
    }

    // A refusal is reported.
    scm.Fail(ScmCall::ChangeServiceConfig2, ERROR_ACCESS_DENIED);
    // Installed again, now with the rule in place. The earlier installation ended with its block,
    // and this one lasts to the end of the test, covering the call below.
    ScopedServiceManager installed(scm);
    EXPECT_FALSE(SetServiceRecovery(hService));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), ::GetLastError());
}

TEST_F(ServiceManagerTest, RecoveryReadsBackFromTheSystem)
{
    SC_HANDLE hService = CreateTestService(m_strName, m_strBinaryPath);
    ASSERT_NE(nullptr, hService) << "error " << ::GetLastError();
    ASSERT_TRUE(SetServiceRecovery(hService)) << "error " << ::GetLastError();

    std::vector<BYTE> buffer(8192);
    DWORD cbNeeded = 0;
    // The program has no use of its own for this query in the test, so the system's call is made
    // directly. The buffer has to hold the structure, the action array and any strings together.
    if (!::QueryServiceConfig2W(hService, SERVICE_CONFIG_FAILURE_ACTIONS, buffer.data(),
                                static_cast<DWORD>(buffer.size()), &cbNeeded)) {
        const DWORD dwError = ::GetLastError();
        // Wine's manager accepts failure actions but does not keep them.
        if (dwError == ERROR_INVALID_LEVEL) GTEST_SKIP() << "the system's manager cannot report failure actions";
        FAIL() << "QueryServiceConfig2W error " << dwError;
    }
    // lpsaActions and the string pointers refer to places within buffer, so it has to outlive the
    // checks.
    const auto* pActions = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(buffer.data());
    EXPECT_EQ(86400u, pActions->dwResetPeriod);
    // A message or command that is not set may come back as null or as an empty string; either one
    // counts as none.
    EXPECT_TRUE(!pActions->lpRebootMsg || !*pActions->lpRebootMsg);
    EXPECT_TRUE(!pActions->lpCommand || !*pActions->lpCommand);
    ASSERT_EQ(3u, pActions->cActions);
    const DWORD delays[] = {5000, 30000, 60000};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(SC_ACTION_RESTART, pActions->lpsaActions[i].Type) << "action " << i;
        EXPECT_EQ(delays[i], pActions->lpsaActions[i].Delay) << "action " << i;
    }
}

// Filled by NoteNotification through the record's context pointer. The starting values are neither
// a real service state nor ERROR_SUCCESS, so a callback that never ran cannot pass for a good one.
struct NotificationSeen {
    int nCalls = 0;
    DWORD dwState = 0;
    DWORD dwStatus = 0xFFFFFFFF;
};

// The system hands the callback the record given with the request, and pContext leads from there
// to the test's own data. It runs on the requesting thread during an alertable wait, so no locking
// is needed.
void CALLBACK NoteNotification(PVOID pParameter)
{
    auto* pRecord = static_cast<ServiceNotifyRecord*>(pParameter);
    auto* pSeen = static_cast<NotificationSeen*>(pRecord->pContext);
    ++pSeen->nCalls;
    pSeen->dwState = pRecord->ServiceStatus.dwCurrentState;
    pSeen->dwStatus = pRecord->dwNotificationStatus;
}

// Callback for a request that is expected to be refused: being called at all is the failure.
void CALLBACK UnexpectedNotification(PVOID)
{
    ADD_FAILURE() << "a failed request called back";
}

TEST_F(ServiceManagerTest, StatusChangeNotificationArrivesForTheCurrentState)
{
    SC_HANDLE hService = CreateTestService(m_strName, m_strBinaryPath);
    ASSERT_NE(nullptr, hService) << "error " << ::GetLastError();

    NotificationSeen seen;
    // Both the record and seen are written to when the notification is delivered, so they have to
    // live until then. Here they last for the whole test, past the wait below.
    ServiceNotifyRecord record = {};
    record.dwVersion = kServiceNotifyStatusChange;
    record.pContext = &seen;
    record.pfnNotifyCallback = NoteNotification;
    // The service was just created and is already stopped, so asking for the stopped state brings
    // a notification at once without having to start anything.
    const DWORD dwResult = ServiceControlManager().NotifyServiceStatusChange(hService, kServiceNotifyStopped, &record);
    if (dwResult == ERROR_CALL_NOT_IMPLEMENTED) GTEST_SKIP() << "no status-change notifications on this system";
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), dwResult);

    // Delivered as a call queued to this thread, run in an alertable wait.
    for (int i = 0; i < 50 && seen.nCalls == 0; ++i) ::SleepEx(100, TRUE);
    // The wait ends with the first callback or after 50 rounds of 100 ms, about five seconds.
    // Exactly one call is expected, because a request is good for a single notification.
    EXPECT_EQ(1, seen.nCalls);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), seen.dwStatus);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), seen.dwState);
}

// The program must load on Windows 2000, which has no NotifyServiceStatusChangeW.
TEST(ServiceControlManagerImports, NotificationFunctionIsNotImportedDirectly)
{
    // Walks the import table of the running test program in memory. The module handle is the
    // address the image is loaded at, and the offsets read below are relative to it.
    const auto* pBase = reinterpret_cast<const BYTE*>(::GetModuleHandleW(nullptr));
    const auto* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pBase);
    const auto* pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(pBase + pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // An image without an import table would leave nothing to walk, and the test would otherwise
    // read headers as if they were descriptors.
    ASSERT_NE(0u, dir.VirtualAddress);
    int nAdvapiFunctions = 0;
    // The descriptor array has no stored length; an entry with a zero name ends it.
    for (auto* pImport = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(pBase + dir.VirtualAddress);
         pImport->Name != 0; ++pImport) {
        const char* dll = reinterpret_cast<const char*>(pBase + pImport->Name);
        // The case of the DLL name depends on the import library, so it is compared without regard
        // to case.
        if (lstrcmpiA(dll, "advapi32.dll") != 0) continue;
        // The loader overwrites the FirstThunk table with function addresses, while the
        // OriginalFirstThunk table keeps the references to the names. The latter is therefore
        // taken when present.
        const DWORD rva = pImport->OriginalFirstThunk ? pImport->OriginalFirstThunk : pImport->FirstThunk;
        for (auto* pThunk = reinterpret_cast<const IMAGE_THUNK_DATA*>(pBase + rva); pThunk->u1.AddressOfData != 0;
             ++pThunk) {
            // A function imported by ordinal has no name entry to follow, so its thunk must not be
            // used as an address.
            if (IMAGE_SNAP_BY_ORDINAL(pThunk->u1.Ordinal)) continue;
            const auto* pName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(pBase + pThunk->u1.AddressOfData);
            const char* name = reinterpret_cast<const char*>(pName->Name);
            ++nAdvapiFunctions;
            // The first 25 characters are the whole name without its ending, so both the A and the
            // W form would be caught.
            EXPECT_NE(0, std::strncmp(name, "NotifyServiceStatusChange", 25)) << name;
        }
    }
    // The service calls themselves are imported, so the table was read.
    EXPECT_GT(nAdvapiFunctions, 0);
}

// ---------------------------------------------------------------------------
// FailingServiceManager

// One call of each kind on the test service, through ServiceControlManager().
// Each run notes whether the call succeeded and the last error.
class ServiceCallScenario {
public:
    // Result of one call. dwError is ERROR_SUCCESS after a success, so two runs can be compared
    // field by field.
    struct Outcome {
        bool bSucceeded = false;
        DWORD dwError = 0;
    };

    ServiceCallScenario(const std::wstring& name, const std::wstring& extraName, const std::wstring& badPath)
        : m_name(name), m_extraName(extraName), m_badPath(badPath)
    {
    }

    // The kinds in the order they are made; NotifyServiceStatusChange and
    // CloseServiceHandle are left out (see the tests of their own).
    static const std::vector<ScmCall>& Kinds()
    {
        // Follows the sequence of calls in Run. The list is built once and shared, so the
        // reference returned stays valid. A call added to Run has to be added here too, or the
        // tests would not compare it.
        static const std::vector<ScmCall> kinds = {
            ScmCall::OpenSCManager,      ScmCall::OpenService,        ScmCall::CreateService,
            ScmCall::DeleteService,      ScmCall::ChangeServiceConfig, ScmCall::ChangeServiceConfig2,
            ScmCall::StartService,       ScmCall::QueryServiceStatus, ScmCall::ControlService,
            ScmCall::QueryServiceConfig,
        };
        return kinds;
    }

    void Run(SC_HANDLE hRealManager)
    {
        // Fetched at run time, so it yields whichever manager is installed at the moment of the
        // run.
        IServiceControlManager& scm = ServiceControlManager();
        auto note = [this](ScmCall call, bool bSucceeded) {
            // The last error is read only after a failure, since a successful call need not reset
            // it. Each note has to follow its call directly, before another system call can change
            // the value.
            m_outcomes[static_cast<int>(call)] = Outcome{bSucceeded, bSucceeded ? ERROR_SUCCESS : ::GetLastError()};
        };

        CServiceHandle hManager(scm.OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        note(ScmCall::OpenSCManager, hManager.Get() != nullptr);
        // The calls after use a real manager handle either way.
        SC_HANDLE hUsedManager = hManager ? hManager.Get() : hRealManager;

        CServiceHandle hService(scm.OpenService(hUsedManager, m_name.c_str(), SERVICE_ALL_ACCESS));
        note(ScmCall::OpenService, hService.Get() != nullptr);

        // A second service is used for creation and deletion, so that the service the other calls
        // work on stays in place.
        CServiceHandle hExtra(scm.CreateService(hUsedManager, m_extraName.c_str(), L"Depotwarden test extra",
                                                SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                                SERVICE_ERROR_NORMAL, m_badPath.c_str(), nullptr, nullptr,
                                                kServiceDependencies, nullptr, nullptr));
        note(ScmCall::CreateService, hExtra.Get() != nullptr);
        // Asked after the outcome is noted, as this check changes the last error, and before the
        // fallback creation below, after which the service would exist in either case.
        m_bExtraCreated = ServiceExists(hRealManager, m_extraName);
        // The deletion gets a service to delete either way.
        SC_HANDLE hRealExtra = nullptr;
        // When the creation was refused, the service is created past the interface. DeleteService
        // then has a real handle and gives its usual answer, not an invalid handle error.
        if (!hExtra)
            hRealExtra = ::CreateServiceW(hRealManager, m_extraName.c_str(), L"Depotwarden test extra",
                                          SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                          SERVICE_ERROR_NORMAL, m_badPath.c_str(), nullptr, nullptr,
                                          kServiceDependencies, nullptr, nullptr);
        note(ScmCall::DeleteService, scm.DeleteService(hExtra ? hExtra.Get() : hRealExtra) != FALSE);
        if (hRealExtra) ::CloseServiceHandle(hRealExtra);

        // The fallback is needed when OpenService is made to fail, so SetFallbackService has to be
        // called before such a run. Without it the calls below would get a null handle.
        SC_HANDLE hUsedService = hService ? hService.Get() : m_hFallbackService;
        note(ScmCall::ChangeServiceConfig,
             scm.ChangeServiceConfig(hUsedService, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_IGNORE,
                                     m_badPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) !=
                 FALSE);
        SC_ACTION action = {SC_ACTION_RESTART, 5000};
        // A reset period of 60 seconds and one restart after 5000 ms; the null message and command
        // leave those settings alone.
        SERVICE_FAILURE_ACTIONSW actions = {60, nullptr, nullptr, 1, &action};
        note(ScmCall::ChangeServiceConfig2,
             scm.ChangeServiceConfig2(hUsedService, SERVICE_CONFIG_FAILURE_ACTIONS, &actions) != FALSE);
        // Comes after the change of the binary path. Whether that change went through or was
        // refused, the fixture's record names a program that does not exist, so this fails without
        // starting a process.
        note(ScmCall::StartService, scm.StartService(hUsedService, 0, nullptr) != FALSE);
        SERVICE_STATUS status = {};
        note(ScmCall::QueryServiceStatus, scm.QueryServiceStatus(hUsedService, &status) != FALSE);
        // A call that is refused before it reaches the system leaves this pattern standing, while
        // the system's manager overwrites it even when the service is stopped.
        std::memset(&m_interrogated, 0xA5, sizeof m_interrogated);
        note(ScmCall::ControlService, scm.ControlService(hUsedService, SERVICE_CONTROL_INTERROGATE, &m_interrogated) !=
                                          FALSE);
        std::vector<BYTE> buffer(kConfigRecordSize);
        DWORD cbNeeded = 0;
        note(ScmCall::QueryServiceConfig,
             scm.QueryServiceConfig(hUsedService, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                                    kConfigRecordSize, &cbNeeded) != FALSE);
    }

    // A handle for the calls after OpenService when that one failed.
    void SetFallbackService(SC_HANDLE h) { m_hFallbackService = h; }

    // A kind that Run does not make reads as failed with error 0, the default of Outcome.
    const Outcome& operator[](ScmCall call) const { return m_outcomes[static_cast<int>(call)]; }
    const SERVICE_STATUS& Interrogated() const { return m_interrogated; }
    // Whether the extra service existed right after the creation call.
    bool ExtraCreated() const { return m_bExtraCreated; }

private:
    std::wstring m_name;
    std::wstring m_extraName;
    std::wstring m_badPath;
    // Not owned: the fixture closes it. It stays null until SetFallbackService is called, which is
    // enough for runs where OpenService succeeds.
    SC_HANDLE m_hFallbackService = nullptr;
    // Indexed by the value of the call kind, so it has one place for each kind, including those
    // that Run leaves out.
    Outcome m_outcomes[testsupport::kScmCallKinds];
    SERVICE_STATUS m_interrogated = {};
    bool m_bExtraCreated = false;
};

class FailingServiceManagerTest : public ServiceManagerTest {
protected:
    void SetUp() override
    {
        ServiceManagerTest::SetUp();
        // A failed assertion in the base SetUp returns from that function only. Without this check
        // the lines below would go on with a null manager handle.
        if (HasFatalFailure()) return;
        // Copied out of the returned reference, because CreateTestService adds another name below
        // and may move the vector's contents.
        m_extraName = WillCreate(m_strName + L"Extra");
        // A program that does not exist: starting the service fails in the
        // system's manager without running anything.
        m_badPath = L"\"C:\\depotwarden-no-such-folder\\svnserve.exe\" --service --root \"C:\\repos\"";
        // Differs from m_badPath so that a test can tell from the stored path whether
        // ChangeServiceConfig reached the system.
        m_otherBadPath = L"\"C:\\depotwarden-no-such-folder\\other.exe\" --service";
        m_hService = CreateTestService(m_strName, m_otherBadPath);
        ASSERT_NE(nullptr, m_hService) << "error " << ::GetLastError();
    }

    std::wstring m_extraName;
    std::wstring m_badPath;
    std::wstring m_otherBadPath;  // the record before each scenario; also no program
    SC_HANDLE m_hService = nullptr;
};

TEST_F(FailingServiceManagerTest, WithoutRulesEveryCallPassesThrough)
{
    ServiceCallScenario direct(m_strName, m_extraName, m_badPath);
    direct.Run(m_hManager);

    FailingServiceManager scm;
    ServiceCallScenario through(m_strName, m_extraName, m_badPath);
    {
        ScopedServiceManager installed(scm);
        through.Run(m_hManager);
    }
    for (ScmCall call : ServiceCallScenario::Kinds()) {
        SCOPED_TRACE(testsupport::ScmCallName(call));
        EXPECT_EQ(direct[call].bSucceeded, through[call].bSucceeded);
        EXPECT_EQ(direct[call].dwError, through[call].dwError);
        EXPECT_EQ(1, scm.Calls(call));
        EXPECT_EQ(0, scm.FailedCalls(call));
        EXPECT_FALSE(scm.LastCall(call).bFailed);
    }
    // The system's own answers where this service gives them.
    EXPECT_TRUE(through[ScmCall::OpenSCManager].bSucceeded);
    EXPECT_TRUE(through[ScmCall::OpenService].bSucceeded);
    EXPECT_TRUE(through[ScmCall::CreateService].bSucceeded);
    EXPECT_TRUE(through[ScmCall::DeleteService].bSucceeded);
    EXPECT_TRUE(through[ScmCall::ChangeServiceConfig].bSucceeded);
    EXPECT_TRUE(through[ScmCall::QueryServiceStatus].bSucceeded);
    EXPECT_FALSE(through[ScmCall::StartService].bSucceeded);
    EXPECT_NE(kRuleError, through[ScmCall::StartService].dwError);
    EXPECT_FALSE(through[ScmCall::ControlService].bSucceeded);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE), through[ScmCall::ControlService].dwError);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), through.Interrogated().dwCurrentState);
    EXPECT_TRUE(through[ScmCall::QueryServiceConfig].bSucceeded);
    // Every handle it handed out was closed again.
    EXPECT_EQ(0, scm.OpenHandles());
    // Three calls hand out a handle in a run, one of each kind added here, so three closings are
    // expected. A failed opening would count on the left without a closing on the right, hence the
    // success checks above.
    EXPECT_EQ(scm.Calls(ScmCall::OpenSCManager) + scm.Calls(ScmCall::OpenService) +
                  scm.Calls(ScmCall::CreateService),
              scm.Calls(ScmCall::CloseServiceHandle));
}

TEST_F(FailingServiceManagerTest, FailsExactlyTheChosenKind)
{
    for (ScmCall failed : ServiceCallScenario::Kinds()) {
        SCOPED_TRACE(testing::Message() << "failing " << testsupport::ScmCallName(failed));
        // Each round starts from the created record.
        ASSERT_TRUE(::ChangeServiceConfigW(m_hService, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                           SERVICE_ERROR_NORMAL, m_otherBadPath.c_str(), nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr));

        ServiceCallScenario direct(m_strName, m_extraName, m_badPath);
        direct.SetFallbackService(m_hService);
        direct.Run(m_hManager);
        // The direct run has switched the record to automatic start and m_badPath. It is put back,
        // as otherwise the check for a refused ChangeServiceConfig would find the new values
        // already there.
        ASSERT_TRUE(::ChangeServiceConfigW(m_hService, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                           SERVICE_ERROR_NORMAL, m_otherBadPath.c_str(), nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr));

        FailingServiceManager scm;
        scm.Fail(failed, kRuleError);
        ServiceCallScenario through(m_strName, m_extraName, m_badPath);
        through.SetFallbackService(m_hService);
        {
            ScopedServiceManager installed(scm);
            through.Run(m_hManager);
        }
        for (ScmCall call : ServiceCallScenario::Kinds()) {
            SCOPED_TRACE(testing::Message() << "checking " << testsupport::ScmCallName(call));
            // A call refused by a rule is counted like one that was passed on.
            EXPECT_EQ(1, scm.Calls(call));
            if (call == failed) {
                EXPECT_FALSE(through[call].bSucceeded);
                EXPECT_EQ(kRuleError, through[call].dwError);
                EXPECT_EQ(1, scm.FailedCalls(call));
                EXPECT_TRUE(scm.LastCall(call).bFailed);
                EXPECT_EQ(kRuleError, scm.LastCall(call).dwError);
            } else {
                // Holds even in the rounds where an opening or the creation fails, because Run
                // then goes on with the fallback handles.
                EXPECT_EQ(direct[call].bSucceeded, through[call].bSucceeded);
                EXPECT_EQ(direct[call].dwError, through[call].dwError);
                EXPECT_EQ(0, scm.FailedCalls(call));
            }
        }
        // The failed call did not reach the system's manager.
        ServiceConfig config;
        ASSERT_TRUE(ReadConfig(m_hService, config));
        switch (failed) {
        case ScmCall::ChangeServiceConfig:
            EXPECT_EQ(static_cast<DWORD>(SERVICE_DEMAND_START), config.dwStartType);
            EXPECT_EQ(m_otherBadPath, config.binaryPath);
            break;
        case ScmCall::CreateService:
            // Uses the answer taken inside Run. By now the service has been created directly and
            // deleted again, so looking for it here would prove nothing.
            EXPECT_FALSE(through.ExtraCreated());
            EXPECT_TRUE(direct.ExtraCreated());
            break;
        case ScmCall::DeleteService:
            // The handles of both runs are closed, so a deletion that had got through would have
            // removed the service by now.
            EXPECT_TRUE(ServiceExists(m_extraName));
            break;
        case ScmCall::ControlService:
            // Still the fill pattern, 0xA5 in each of the four bytes, so nobody wrote the status.
            EXPECT_EQ(0xA5A5A5A5u, through.Interrogated().dwCurrentState);
            break;
        default:
            // In the rounds that end here ChangeServiceConfig was not the failing kind, so its
            // change must have arrived, including when opening the manager or the service failed.
            EXPECT_EQ(static_cast<DWORD>(SERVICE_AUTO_START), config.dwStartType);
            EXPECT_EQ(m_badPath, config.binaryPath);
            break;
        }
        // Clean up an extra service a failed deletion left.
        if (SC_HANDLE h = ::OpenServiceW(m_hManager, m_extraName.c_str(), DELETE)) {
            ::DeleteService(h);
            ::CloseServiceHandle(h);
        }
    }
}

TEST_F(FailingServiceManagerTest, FailsOnlyTheChosenAccessOrControl)
{
    FailingServiceManager scm;
    // Without an error argument the rule gives ERROR_ACCESS_DENIED, as checked below. The number
    // is the access mask for the openings and the control code for ControlService.
    scm.FailForArgument(ScmCall::OpenService, 0xF003F);
    scm.FailForArgument(ScmCall::OpenSCManager, GENERIC_READ, ERROR_INVALID_PARAMETER);
    scm.FailForArgument(ScmCall::ControlService, SERVICE_CONTROL_STOP, kRuleError);
    // Declared before the handles below, so they are destroyed first and their closing still goes
    // through scm.
    ScopedServiceManager installed(scm);
    IServiceControlManager& manager = ServiceControlManager();

    CServiceHandle hRead(manager.OpenSCManager(nullptr, nullptr, GENERIC_READ));
    EXPECT_FALSE(hRead);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), ::GetLastError());
    CServiceHandle hAll(manager.OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ASSERT_TRUE(hAll);

    CServiceHandle hDeleteRights(manager.OpenService(hAll, m_strName.c_str(), 0xF003F));
    EXPECT_FALSE(hDeleteRights);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), ::GetLastError());
    // Same service and same manager handle as the refused call; the access mask is the difference,
    // which shows that the rule looks at it.
    CServiceHandle hAllRights(manager.OpenService(hAll, m_strName.c_str(), SERVICE_ALL_ACCESS));
    EXPECT_TRUE(hAllRights);
    CServiceHandle hExecute(manager.OpenService(hAll, m_strName.c_str(), GENERIC_EXECUTE));
    EXPECT_TRUE(hExecute);

    SERVICE_STATUS status = {};
    EXPECT_FALSE(manager.ControlService(hAllRights, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(kRuleError, ::GetLastError());
    // Not covered by the rule for SERVICE_CONTROL_STOP, so the system answers. The service is
    // stopped, hence its own error and not kRuleError.
    EXPECT_FALSE(manager.ControlService(hAllRights, SERVICE_CONTROL_INTERROGATE, &status));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE), ::GetLastError());

    EXPECT_EQ(2, scm.Calls(ScmCall::OpenSCManager));
    EXPECT_EQ(1, scm.FailedCalls(ScmCall::OpenSCManager));
    EXPECT_EQ(3, scm.Calls(ScmCall::OpenService));
    EXPECT_EQ(1, scm.FailedCalls(ScmCall::OpenService));
    // The record is that of the latest call, refused or not. Of the three openings that is the one
    // with GENERIC_EXECUTE.
    EXPECT_EQ(static_cast<DWORD>(GENERIC_EXECUTE), scm.LastCall(ScmCall::OpenService).dwDesiredAccess);
    EXPECT_EQ(m_strName, scm.LastCall(ScmCall::OpenService).strServiceName);
    EXPECT_EQ(2, scm.Calls(ScmCall::ControlService));
    EXPECT_EQ(1, scm.FailedCalls(ScmCall::ControlService));
    EXPECT_EQ(static_cast<DWORD>(SERVICE_CONTROL_INTERROGATE), scm.LastCall(ScmCall::ControlService).dwControl);
}

TEST_F(FailingServiceManagerTest, FailsOnlyTheNthCall)
{
    FailingServiceManager scm;
    // Counting starts at 1, so of three calls the first and third go through and the second fails.
    scm.FailNthCall(ScmCall::OpenSCManager, 2);
    ScopedServiceManager installed(scm);

    std::vector<bool> opened;
    for (int i = 0; i < 3; ++i) {
        CServiceHandle h(ServiceControlManager().OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        opened.push_back(h.Get() != nullptr);
    }
    EXPECT_EQ((std::vector<bool>{true, false, true}), opened);
    EXPECT_EQ(3, scm.Calls(ScmCall::OpenSCManager));
    EXPECT_EQ(1, scm.FailedCalls(ScmCall::OpenSCManager));

    // Reset forgets the rules and the counts; PassThrough the rules of a kind.
    scm.Reset();
    EXPECT_EQ(0, scm.Calls(ScmCall::OpenSCManager));
    CServiceHandle hAfterReset(ServiceControlManager().OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    // Two openings are needed after Reset: had the rule survived with the count restarted, the
    // second would fail while the first still passed.
    CServiceHandle hSecond(ServiceControlManager().OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    EXPECT_TRUE(hAfterReset);
    EXPECT_TRUE(hSecond);
    scm.Fail(ScmCall::OpenSCManager);
    scm.PassThrough(ScmCall::OpenSCManager);
    CServiceHandle hThird(ServiceControlManager().OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    EXPECT_TRUE(hThird);
    // Counts since Reset, so the failure from the loop above is no longer included.
    EXPECT_EQ(0, scm.FailedCalls(ScmCall::OpenSCManager));
}

TEST_F(FailingServiceManagerTest, RecordsWhatWasAskedFor)
{
    FailingServiceManager scm;
    // Creation fails, so what is recorded is what was asked, not what exists.
    scm.Fail(ScmCall::CreateService);
    // Installed after the rule is set, though the rule would apply to later calls in either order.
    // It stays until the end of the test, so the change further down is recorded as well.
    ScopedServiceManager installed(scm);
    IServiceControlManager& manager = ServiceControlManager();

    // The path is only recorded and never handed to the system, so no such program or folder has
    // to exist.
    const std::wstring path = BuildServiceCommandLine(L"C:\\svn\\svnserve.exe", L"D:\\", L"3691").Str();
    CServiceHandle hCreated(manager.CreateService(m_hManager, m_extraName.c_str(), kServiceDisplayName,
                                                  SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                                  SERVICE_ERROR_NORMAL, path.c_str(), nullptr, nullptr,
                                                  kServiceDependencies, nullptr, nullptr));
    EXPECT_FALSE(hCreated);
    // The default error of Fail when none is given.
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), ::GetLastError());
    EXPECT_FALSE(ServiceExists(m_extraName));
    const ScmCallRecord created = scm.LastCall(ScmCall::CreateService);
    EXPECT_TRUE(created.bFailed);
    EXPECT_EQ(m_hManager, created.hObject);
    EXPECT_EQ(m_extraName, created.strServiceName);
    EXPECT_EQ(std::wstring(kServiceDisplayName), created.strDisplayName);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_ALL_ACCESS), created.dwDesiredAccess);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS), created.dwServiceType);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_AUTO_START), created.dwStartType);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_ERROR_NORMAL), created.dwErrorControl);
    // Says whether a path was passed at all, which the string alone cannot: null, meaning "keep",
    // and an empty text would look the same there.
    EXPECT_TRUE(created.bBinaryPath);
    EXPECT_EQ(path, created.strBinaryPath);
    EXPECT_TRUE(created.bDependencies);
    EXPECT_EQ(std::vector<std::wstring>{L"Tcpip"}, created.dependencies);

    // The check box's form: start type only, everything else unchanged.
    EXPECT_TRUE(manager.ChangeServiceConfig(m_hService, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                            SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr));
    const ScmCallRecord changed = scm.LastCall(ScmCall::ChangeServiceConfig);
    EXPECT_FALSE(changed.bFailed);
    EXPECT_EQ(m_hService, changed.hObject);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_AUTO_START), changed.dwStartType);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_NO_CHANGE), changed.dwErrorControl);
    // The null arguments are recorded as not given, which is how a test can prove that the
    // autostart check box leaves the path and dependencies alone.
    EXPECT_FALSE(changed.bBinaryPath);
    EXPECT_FALSE(changed.bDependencies);
    EXPECT_FALSE(changed.bDisplayName);

    // Nothing recorded for a kind that was not called.
    EXPECT_EQ(0, scm.Calls(ScmCall::StartService));
    // Asking for the last call of a kind never made is allowed and gives a record that does not
    // claim a failure.
    EXPECT_FALSE(scm.LastCall(ScmCall::StartService).bFailed);
}

TEST_F(FailingServiceManagerTest, CountsHandlesNotYetClosed)
{
    FailingServiceManager scm;
    ScopedServiceManager installed(scm);
    IServiceControlManager& manager = ServiceControlManager();
    {
        CServiceHandle hManager(manager.OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        CServiceHandle hService(manager.OpenService(hManager, m_strName.c_str(), SERVICE_ALL_ACCESS));
        CServiceHandle hMissing(manager.OpenService(hManager, L"DepotwardenNoSuchService", SERVICE_ALL_ACCESS));
        EXPECT_FALSE(hMissing);
        EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST), ::GetLastError());
        EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST), scm.LastCall(ScmCall::OpenService).dwError);
        // Two, not three: the opening of the missing service gave no handle, so there is nothing
        // to close for it.
        EXPECT_EQ(2, scm.OpenHandles());
    }
    EXPECT_EQ(0, scm.OpenHandles());
    // The empty hMissing caused no closing call when it was destroyed, or this would be 3.
    EXPECT_EQ(2, scm.Calls(ScmCall::CloseServiceHandle));
}

TEST_F(FailingServiceManagerTest, FailsStatusNotificationsWithTheChosenResult)
{
    FailingServiceManager scm;
    // For this kind the chosen error is the function's return value; the check below reads it from
    // there and not from GetLastError.
    scm.Fail(ScmCall::NotifyServiceStatusChange, ERROR_CALL_NOT_IMPLEMENTED);
    ScopedServiceManager installed(scm);
    ServiceNotifyRecord record = {};
    record.dwVersion = kServiceNotifyStatusChange;
    // The wait at the end of the test is alertable, so a callback queued by mistake would run
    // there and fail the test while record still exists.
    record.pfnNotifyCallback = UnexpectedNotification;
    EXPECT_EQ(static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED),
              ServiceControlManager().NotifyServiceStatusChange(m_hService, kServiceNotifyStopped, &record));
    EXPECT_EQ(1, scm.Calls(ScmCall::NotifyServiceStatusChange));
    EXPECT_EQ(kServiceNotifyStopped, scm.LastCall(ScmCall::NotifyServiceStatusChange).dwNotifyMask);
    ::SleepEx(200, TRUE);
}

// Compares addresses, so it is the very object that must come back. Nested installations have to
// end in reverse order, which the blocks ensure.
TEST(ScopedServiceManager, RestoresTheManagerInUseBefore)
{
    IServiceControlManager* pReal = &RealServiceControlManager();
    EXPECT_EQ(pReal, &ServiceControlManager());
    FailingServiceManager outer;
    FailingServiceManager inner;
    {
        ScopedServiceManager installOuter(outer);
        EXPECT_EQ(&outer, &ServiceControlManager());
        {
            ScopedServiceManager installInner(inner);
            EXPECT_EQ(&inner, &ServiceControlManager());
        }
        EXPECT_EQ(&outer, &ServiceControlManager());
    }
    EXPECT_EQ(pReal, &ServiceControlManager());
}

}  // namespace
