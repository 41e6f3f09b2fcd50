// CServiceWatch with the real service control manager: the "svnserve"
// service runs the stand-in in --service mode and is started, stopped and
// deleted behind the watch's back while the test thread runs an alertable
// message loop.
#include "ServerTestSupport.h"

#include <memory>
#include <string>

#include "server/ServerCommandLine.h"
#include "service/ServiceControlManager.h"
#include "service/ServiceWatch.h"

using namespace servertest;

namespace {

constexpr UINT WM_TEST_SERVICE_CHANGED = WM_APP + 9;
constexpr DWORD kNotificationLatencyMs = 1000;

// Direct service calls, on handles of their own.
class ServiceHandles {
public:
    explicit ServiceHandles(DWORD dwAccess = SERVICE_ALL_ACCESS)
    {
        m_hManager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (m_hManager) m_hService = ::OpenServiceW(m_hManager, kServiceName, dwAccess);
    }
    ~ServiceHandles()
    {
        if (m_hService) ::CloseServiceHandle(m_hService);
        if (m_hManager) ::CloseServiceHandle(m_hManager);
    }
    ServiceHandles(const ServiceHandles&) = delete;
    ServiceHandles& operator=(const ServiceHandles&) = delete;
    SC_HANDLE Service() const { return m_hService; }

private:
    SC_HANDLE m_hManager = nullptr;
    SC_HANDLE m_hService = nullptr;
};

bool ServiceExists()
{
    return ServiceHandles(SERVICE_QUERY_STATUS).Service() != nullptr;
}

// The service's state as the manager reports it now; 0 when it cannot be read.
DWORD CurrentState()
{
    ServiceHandles handles(SERVICE_QUERY_STATUS);
    SERVICE_STATUS status = {};
    if (!handles.Service() || !::QueryServiceStatus(handles.Service(), &status)) return 0;
    return status.dwCurrentState;
}

// Stops and deletes the service, waiting (bounded) until it is gone.
void RemoveService()
{
    {
        ServiceHandles handles;
        if (!handles.Service()) return;
        SERVICE_STATUS status = {};
        ::ControlService(handles.Service(), SERVICE_CONTROL_STOP, &status);
        WaitUntil([] { return CurrentState() == SERVICE_STOPPED; }, 10000, 50);
        ::DeleteService(handles.Service());
    }
    WaitUntil([] { return !ServiceExists(); }, 5000, 50);
}

// Passes every call to the real manager.
class CPassThroughManager : public IServiceControlManager {
public:
    SC_HANDLE OpenSCManager(LPCWSTR a, LPCWSTR b, DWORD c) override { return Real().OpenSCManager(a, b, c); }
    SC_HANDLE OpenService(SC_HANDLE a, LPCWSTR b, DWORD c) override { return Real().OpenService(a, b, c); }
    SC_HANDLE CreateService(SC_HANDLE a, LPCWSTR b, LPCWSTR c, DWORD d, DWORD e, DWORD f, DWORD g, LPCWSTR h,
                            LPCWSTR i, LPDWORD j, LPCWSTR k, LPCWSTR l, LPCWSTR m) override
    {
        return Real().CreateService(a, b, c, d, e, f, g, h, i, j, k, l, m);
    }
    BOOL DeleteService(SC_HANDLE a) override { return Real().DeleteService(a); }
    BOOL ChangeServiceConfig(SC_HANDLE a, DWORD b, DWORD c, DWORD d, LPCWSTR e, LPCWSTR f, LPDWORD g, LPCWSTR h,
                             LPCWSTR i, LPCWSTR j, LPCWSTR k) override
    {
        return Real().ChangeServiceConfig(a, b, c, d, e, f, g, h, i, j, k);
    }
    BOOL ChangeServiceConfig2(SC_HANDLE a, DWORD b, LPVOID c) override { return Real().ChangeServiceConfig2(a, b, c); }
    BOOL StartService(SC_HANDLE a, DWORD b, LPCWSTR* c) override { return Real().StartService(a, b, c); }
    BOOL QueryServiceStatus(SC_HANDLE a, LPSERVICE_STATUS b) override { return Real().QueryServiceStatus(a, b); }
    BOOL ControlService(SC_HANDLE a, DWORD b, LPSERVICE_STATUS c) override { return Real().ControlService(a, b, c); }
    BOOL QueryServiceConfig(SC_HANDLE a, LPQUERY_SERVICE_CONFIGW b, DWORD c, LPDWORD d) override
    {
        return Real().QueryServiceConfig(a, b, c, d);
    }
    BOOL CloseServiceHandle(SC_HANDLE a) override { return Real().CloseServiceHandle(a); }
    DWORD NotifyServiceStatusChange(SC_HANDLE a, DWORD b, ServiceNotifyRecord* c) override
    {
        return Real().NotifyServiceStatusChange(a, b, c);
    }

protected:
    static IServiceControlManager& Real() { return RealServiceControlManager(); }
};

// No notifications, as on systems before Vista.
class CNoNotificationsManager : public CPassThroughManager {
public:
    DWORD NotifyServiceStatusChange(SC_HANDLE, DWORD, ServiceNotifyRecord*) override
    {
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
};

// Keeps notification requests and delivers them when told, as the system
// does: the record filled in and the callback queued to the asking thread.
// Wine's manager sends nothing when a service is deleted, so deletion is
// delivered this way. It can refuse SERVICE_NOTIFY_DELETED with a service
// handle, as the documentation says Windows may, and it counts the service
// calls made from inside a callback, which the documentation forbids.
class CScriptedNotificationsManager : public CPassThroughManager {
public:
    bool bRefuseDeletedBit = false;
    // Runs the callback inside the request call itself, the earliest moment
    // the system could.
    bool bDeliverAtOnce = false;
    std::vector<DWORD> masks;  // every mask asked for
    int nCallsInCallback = 0;

    DWORD NotifyServiceStatusChange(SC_HANDLE, DWORD dwMask, ServiceNotifyRecord* pRecord) override
    {
        masks.push_back(dwMask);
        if (bRefuseDeletedBit && (dwMask & kServiceNotifyDeleted)) return ERROR_INVALID_PARAMETER;
        m_pPending = pRecord;
        if (bDeliverAtOnce) {
            bDeliverAtOnce = false;
            Fill(SERVICE_RUNNING, kServiceNotifyRunning);
            ServiceNotifyRecord* pDelivered = m_pPending;
            m_pPending = nullptr;
            RunCallback(reinterpret_cast<ULONG_PTR>(pDelivered));
        }
        return ERROR_SUCCESS;
    }

    bool Deliver(DWORD dwState, DWORD dwTriggered, DWORD dwStatus = ERROR_SUCCESS)
    {
        if (m_pPending == nullptr) return false;
        Fill(dwState, dwTriggered);
        m_pPending->dwNotificationStatus = dwStatus;
        ::QueueUserAPC(RunCallback, ::GetCurrentThread(), reinterpret_cast<ULONG_PTR>(m_pPending));
        m_pPending = nullptr;
        return true;
    }

    bool HasPending() const { return m_pPending != nullptr; }

    SC_HANDLE OpenService(SC_HANDLE a, LPCWSTR b, DWORD c) override
    {
        Note();
        return CPassThroughManager::OpenService(a, b, c);
    }
    BOOL QueryServiceStatus(SC_HANDLE a, LPSERVICE_STATUS b) override
    {
        Note();
        return CPassThroughManager::QueryServiceStatus(a, b);
    }
    BOOL CloseServiceHandle(SC_HANDLE a) override
    {
        Note();
        // A closed handle cancels its request: no callback comes for it.
        if (m_pPending != nullptr) m_pPending = nullptr;
        return CPassThroughManager::CloseServiceHandle(a);
    }

private:
    void Fill(DWORD dwState, DWORD dwTriggered)
    {
        m_pPending->dwNotificationStatus = ERROR_SUCCESS;
        m_pPending->ServiceStatus.dwCurrentState = dwState;
        m_pPending->dwNotificationTriggered = dwTriggered;
    }

    void Note()
    {
        if (s_pInCallback == this) ++nCallsInCallback;
    }

    static VOID CALLBACK RunCallback(ULONG_PTR p)
    {
        auto* pRecord = reinterpret_cast<ServiceNotifyRecord*>(p);
        s_pInCallback = s_pCurrent;
        pRecord->pfnNotifyCallback(pRecord);
        s_pInCallback = nullptr;
    }

    ServiceNotifyRecord* m_pPending = nullptr;

public:
    static CScriptedNotificationsManager* s_pCurrent;
    static CScriptedNotificationsManager* s_pInCallback;
};

CScriptedNotificationsManager* CScriptedNotificationsManager::s_pCurrent = nullptr;
CScriptedNotificationsManager* CScriptedNotificationsManager::s_pInCallback = nullptr;

class ServiceWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Ok());
        RemoveService();  // left over from an earlier run
        ASSERT_NO_FATAL_FAILURE(CreateTheService());
    }

    // "svnserve" running the stand-in in --service mode on a free port.
    void CreateTheService()
    {
        m_nPort = FreeLoopbackPort();
        CString strBinaryPath = BuildServiceCommandLine(m_folder.Exe().c_str(), m_folder.Root().c_str(),
                                                        std::to_wstring(m_nPort).c_str());
        SC_HANDLE hManager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(nullptr, hManager);
        SC_HANDLE hService = ::CreateServiceW(hManager, kServiceName, kServiceDisplayName, SERVICE_ALL_ACCESS,
                                              SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                              strBinaryPath, nullptr, nullptr, kServiceDependencies, nullptr, nullptr);
        DWORD dwError = ::GetLastError();
        if (hService) ::CloseServiceHandle(hService);
        ::CloseServiceHandle(hManager);
        ASSERT_NE(nullptr, hService) << dwError;
    }

    void TearDown() override
    {
        SetServiceControlManager(nullptr);
        RemoveService();
    }

    static bool StartBehindTheWatchsBack()
    {
        ServiceHandles handles;
        return handles.Service() && ::StartServiceW(handles.Service(), 0, nullptr);
    }

    static bool StopBehindTheWatchsBack()
    {
        ServiceHandles handles;
        SERVICE_STATUS status = {};
        return handles.Service() && ::ControlService(handles.Service(), SERVICE_CONTROL_STOP, &status);
    }

    // Runs the message loop as the dialog does (each message handed back to
    // the watch, then the state read) until the state read that way is dwState, while
    // also polling the manager directly. Returns the delay from the poll's
    // first sight of the state to the watch's; a large number when the watch
    // never showed it.
    DWORD FollowUntil(MessageSink& sink, CServiceWatch& watch, DWORD dwState, DWORD dwTimeoutMs)
    {
        DWORD dwPolledAt = 0;
        DWORD dwWatchedAt = 0;
        size_t nHandled = sink.Received().size();
        DWORD dwLastPoll = 0;
        sink.PumpUntil(
            [&] {
                const DWORD dwNow = ::GetTickCount();
                for (; nHandled < sink.Received().size(); ++nHandled) {
                    const PostedMessage& msg = sink.Received()[nHandled];
                    if (msg.nMsg != WM_TEST_SERVICE_CHANGED) continue;
                    if (!watch.TakeNotification(msg.wParam)) continue;
                    SERVICE_STATUS status = {};
                    if (!watch.QueryStatus(status)) continue;
                    m_posted.push_back(status.dwCurrentState);
                    if (status.dwCurrentState == dwState && !dwWatchedAt) dwWatchedAt = msg.dwTick;
                }
                if (!dwPolledAt && dwNow - dwLastPoll >= 50) {
                    dwLastPoll = dwNow;
                    if (CurrentState() == dwState) dwPolledAt = ::GetTickCount();
                }
                if (dwWatchedAt && !dwPolledAt) dwPolledAt = dwWatchedAt;
                return dwWatchedAt != 0 && dwPolledAt != 0;
            },
            dwTimeoutMs);
        if (!dwWatchedAt) return 0x7FFFFFFF;
        return dwWatchedAt >= dwPolledAt ? dwWatchedAt - dwPolledAt : 0;
    }

    StandinFolder m_folder;
    unsigned m_nPort = 0;
    std::vector<DWORD> m_posted;  // the state read after every notification FollowUntil handled
};

TEST_F(ServiceWatchTest, ReportsStartAndStopMadeBehindItsBack)
{
    MessageSink sink;
    CServiceWatch watch;
    if (!watch.Start(sink.Handle(), WM_TEST_SERVICE_CHANGED)) {
        GTEST_SKIP() << "no status-change notifications on this system";
    }
    EXPECT_TRUE(watch.IsWatching());
    sink.PumpFor(300);
    EXPECT_TRUE(sink.Received().empty()) << "the present state is not news";

    ASSERT_TRUE(StartBehindTheWatchsBack());
    const DWORD dwStartLatency = FollowUntil(sink, watch, SERVICE_RUNNING, 30000);
    RecordProperty("RunningSeenLatencyMs", static_cast<int>(dwStartLatency));
    EXPECT_LT(dwStartLatency, kNotificationLatencyMs);
    ASSERT_FALSE(m_posted.empty());
    for (DWORD dwPosted : m_posted) {
        EXPECT_TRUE(dwPosted == SERVICE_START_PENDING || dwPosted == SERVICE_RUNNING) << dwPosted;
    }

    m_posted.clear();
    const DWORD dwStopAsked = ::GetTickCount();
    ASSERT_TRUE(StopBehindTheWatchsBack());
    const DWORD dwStopLatency = FollowUntil(sink, watch, SERVICE_STOPPED, 10000);
    RecordProperty("StoppedSeenLatencyMs", static_cast<int>(dwStopLatency));
    RecordProperty("StopToStoppedMessageMs", static_cast<int>(::GetTickCount() - dwStopAsked));
    EXPECT_LT(dwStopLatency, kNotificationLatencyMs);
    ASSERT_FALSE(m_posted.empty());
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), m_posted.back());
    EXPECT_TRUE(watch.IsWatching());

    watch.Stop();
    EXPECT_FALSE(watch.IsWatching());
    SERVICE_STATUS status = {};
    EXPECT_FALSE(watch.QueryStatus(status));
}

// Deleted behind its back, the watch reports it, lets go of its handles so
// the deletion completes, and asks for nothing more.
TEST_F(ServiceWatchTest, ReportsDeletionAndLetsTheServiceGo)
{
    for (bool bRefuseDeletedBit : {false, true}) {
        SCOPED_TRACE(bRefuseDeletedBit ? "deleted bit refused" : "deleted bit accepted");
        if (!ServiceExists()) {
            ASSERT_NO_FATAL_FAILURE(CreateTheService());
        }
        CScriptedNotificationsManager manager;
        CScriptedNotificationsManager::s_pCurrent = &manager;
        manager.bRefuseDeletedBit = bRefuseDeletedBit;
        SetServiceControlManager(&manager);
        MessageSink sink;
        CServiceWatch watch;
        ASSERT_TRUE(watch.Start(sink.Handle(), WM_TEST_SERVICE_CHANGED));
        // Every state but the present one (stopped), and deletion.
        const DWORD dwAllButStopped = 0x7E | kServiceNotifyDeletePending;
        if (bRefuseDeletedBit) {
            EXPECT_EQ((std::vector<DWORD>{dwAllButStopped | kServiceNotifyDeleted, dwAllButStopped}), manager.masks);
        } else {
            EXPECT_EQ((std::vector<DWORD>{dwAllButStopped | kServiceNotifyDeleted}), manager.masks);
        }

        {
            ServiceHandles handles;
            ASSERT_TRUE(::DeleteService(handles.Service()));
        }
        sink.PumpFor(200);
        EXPECT_TRUE(ServiceExists()) << "the watch's handle keeps the deleted service";
        ASSERT_TRUE(manager.Deliver(SERVICE_STOPPED, kServiceNotifyDeletePending));
        ASSERT_TRUE(sink.PumpUntil([&] { return !sink.Received().empty(); }, 1000));
        const PostedMessage msg = sink.Received().front();
        EXPECT_EQ(0, manager.nCallsInCallback) << "the callback only records and posts";
        EXPECT_TRUE(watch.IsWatching()) << "the handles go on the GUI thread, not in the callback";
        const size_t nMasks = manager.masks.size();
        EXPECT_TRUE(watch.TakeNotification(msg.wParam));
        EXPECT_FALSE(watch.IsWatching());
        EXPECT_EQ(nMasks, manager.masks.size()) << "no request after a deletion";
        EXPECT_TRUE(WaitUntil([] { return !ServiceExists(); }, 3000, 50));
        SERVICE_STATUS status = {};
        EXPECT_FALSE(watch.QueryStatus(status));
        SetServiceControlManager(nullptr);
        CScriptedNotificationsManager::s_pCurrent = nullptr;
    }
}

// A watch that was stopped, restarted or destroyed posts nothing for its old
// requests, even when their callbacks were already queued (the change came
// while the thread was not waiting alertably), and those late callbacks touch
// nothing that is gone.
TEST_F(ServiceWatchTest, GivenUpRequestsPostNothing)
{
    MessageSink sink;
    MessageSink otherSink;
    CServiceWatch stopped;
    if (!stopped.Start(sink.Handle(), WM_TEST_SERVICE_CHANGED)) {
        GTEST_SKIP() << "no status-change notifications on this system";
    }
    CServiceWatch restarted;
    ASSERT_TRUE(restarted.Start(sink.Handle(), WM_TEST_SERVICE_CHANGED));
    auto pDestroyed = std::make_unique<CServiceWatch>();
    ASSERT_TRUE(pDestroyed->Start(sink.Handle(), WM_TEST_SERVICE_CHANGED));

    ASSERT_TRUE(StartBehindTheWatchsBack());
    ::Sleep(1000);  // not alertable: the notifications wait in the queue
    stopped.Stop();
    ASSERT_TRUE(restarted.Start(otherSink.Handle(), WM_TEST_SERVICE_CHANGED));
    pDestroyed.reset();

    ASSERT_TRUE(sink.PumpUntil([] { return CurrentState() == SERVICE_RUNNING; }, 30000));
    sink.PumpFor(300);
    otherSink.Received().clear();  // the restarted watch may have seen the start
    ASSERT_TRUE(StopBehindTheWatchsBack());
    EXPECT_TRUE(otherSink.PumpUntil([&] { return !otherSink.Received().empty(); }, 5000))
        << "the restarted watch reports to its new window";
    EXPECT_TRUE(sink.Received().empty());
}

TEST_F(ServiceWatchTest, WithoutNotificationsTheCallerPolls)
{
    CNoNotificationsManager manager;
    SetServiceControlManager(&manager);
    MessageSink sink;
    CServiceWatch watch;
    EXPECT_FALSE(watch.Start(sink.Handle(), WM_TEST_SERVICE_CHANGED));
    EXPECT_FALSE(watch.IsWatching());
    EXPECT_FALSE(watch.TakeNotification(1));
    SERVICE_STATUS status = {};
    EXPECT_FALSE(watch.QueryStatus(status));

    SetServiceControlManager(nullptr);
    RemoveService();
    EXPECT_FALSE(watch.Start(sink.Handle(), WM_TEST_SERVICE_CHANGED)) << "no service to watch";
}

// The request is in place before the system is asked, so a callback that
// comes at once (inside the call) is taken, and the watch goes on; a failed
// notification (the service marked for deletion) lets the service go.
TEST_F(ServiceWatchTest, CallbacksThatComeAtOnceOrWithAnErrorAreTaken)
{
    CScriptedNotificationsManager manager;
    CScriptedNotificationsManager::s_pCurrent = &manager;
    manager.bDeliverAtOnce = true;
    SetServiceControlManager(&manager);
    MessageSink sink;
    CServiceWatch watch;
    ASSERT_TRUE(watch.Start(sink.Handle(), WM_TEST_SERVICE_CHANGED));
    ASSERT_TRUE(sink.PumpUntil([&] { return !sink.Received().empty(); }, 1000)) << "the first callback posted";
    EXPECT_TRUE(watch.TakeNotification(sink.Received().front().wParam));
    EXPECT_TRUE(watch.IsWatching());
    EXPECT_TRUE(manager.HasPending()) << "the next change is asked for";
    EXPECT_FALSE(watch.TakeNotification(sink.Received().front().wParam)) << "each notification is taken once";

    sink.Received().clear();
    ASSERT_TRUE(manager.Deliver(0, 0, ERROR_SERVICE_MARKED_FOR_DELETE));
    ASSERT_TRUE(sink.PumpUntil([&] { return !sink.Received().empty(); }, 1000));
    EXPECT_TRUE(watch.TakeNotification(sink.Received().front().wParam));
    EXPECT_FALSE(watch.IsWatching());
    EXPECT_EQ(0, manager.nCallsInCallback);
    SetServiceControlManager(nullptr);
    CScriptedNotificationsManager::s_pCurrent = nullptr;
}

}  // namespace
