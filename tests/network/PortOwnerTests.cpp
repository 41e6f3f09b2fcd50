// FindPortListener and its descriptions, through a stand-in listener table
// and through the system's table and bind test with a Linux svnserve.
#include "ServerTestSupport.h"

#include "driver/ChildProcess.h"
#include "driver/FixedListenerTable.h"
#include "driver/LoopbackListener.h"
#include "network/PortOwner.h"
#include "server/ServerGreeting.h"

using namespace servertest;

using testsupport::FixedListenerTable;
using testsupport::OwnImageName;

namespace {

class PortOwnerTest : public ::testing::Test {
protected:
    void TearDown() override { SetListenerTable(nullptr); }
};

TEST_F(PortOwnerTest, NamesTheOwnerTheTableReports)
{
    const DWORD dwOwnId = ::GetCurrentProcessId();
    FixedListenerTable table({
        {8080, 4},
        {8081, 0},
        {8082, dwOwnId},
        {8083, 0},        // IPv4 endpoint without an owner...
        {8083, dwOwnId},  // ...and the IPv6 one that has it
        {8084, 0x7FFFFFF0},  // a process that does not exist
    });
    SetListenerTable(&table);

    struct Case {
        unsigned nPort;
        BOOL bFound;
        DWORD dwProcessId;
        CString strDescription;
    };
    const CString strOwn = CString(OwnImageName().c_str()) + L" (process " + std::to_wstring(dwOwnId).c_str() + L")";
    const Case cases[] = {
        {8080, TRUE, 4, L"System (process 4)"},
        {8081, TRUE, 0, L"another program"},
        {8082, TRUE, dwOwnId, strOwn},
        {8083, TRUE, dwOwnId, strOwn},
        {8084, TRUE, 0x7FFFFFF0, L"another program"},
        {8085, FALSE, 0, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nPort);
        PortListener listener;
        listener.dwProcessId = 99;
        EXPECT_EQ(c.bFound, FindPortListener(c.nPort, listener));
        if (!c.bFound) continue;
        EXPECT_EQ(c.dwProcessId, listener.dwProcessId);
        EXPECT_EQ(Utf8Of(c.strDescription.Str()), Utf8Of(DescribeListener(listener).Str()));
    }
    EXPECT_EQ(CString(L"System"), ProcessImageName(4));
    EXPECT_TRUE(ProcessImageName(0).IsEmpty());
    EXPECT_EQ(Utf8Of(OwnImageName()), Utf8Of(ProcessImageName(dwOwnId).Str()));
}

// The system's table, and the bind test used where there is no table, both
// find a Linux svnserve on 127.0.0.1 and nothing on a free port. Under Wine
// the table names no owner for it.
TEST_F(PortOwnerTest, FindsARealListener)
{
    StandinFolder folder;
    ASSERT_TRUE(folder.Ok());
    const unsigned nPort = FreeLoopbackPort();
    LinuxProcess linuxServer;
    ASSERT_TRUE(StartLinuxServer(linuxServer, folder.Root(), nPort));
    ASSERT_TRUE(WaitUntil([&] { return ProbeServerGreeting(nPort, 250) == GreetingReceived; }, 10000, 50));
    const unsigned nFreePort = FreeLoopbackPort();

    FixedListenerTable noTable({}, FALSE);
    for (IListenerTable* pTable : {static_cast<IListenerTable*>(nullptr), static_cast<IListenerTable*>(&noTable)}) {
        SCOPED_TRACE(pTable ? "bind test" : "system table");
        SetListenerTable(pTable);
        PortListener listener;
        EXPECT_TRUE(FindPortListener(nPort, listener));
        if (pTable != nullptr || IsRunningUnderWine()) {
            EXPECT_EQ(0u, listener.dwProcessId);
            EXPECT_EQ("another program", Utf8Of(DescribeListener(listener).Str()));
        }
        EXPECT_FALSE(FindPortListener(nFreePort, listener));
    }
}

// The quick bind test must not call a port free that a listener holds, on
// any address of either family, with or without SO_REUSEADDR; once the
// listener is gone the port is free again.
TEST_F(PortOwnerTest, TheSystemCheckFindsEveryKindOfListener)
{
    struct Case {
        const char* name;
        int nFamily;
        bool bReuseAddress;
    };
    const Case cases[] = {
        {"127.0.0.1", AF_INET, false},
        {"127.0.0.1 with SO_REUSEADDR", AF_INET, true},
        {"::1", AF_INET6, false},
        {"::1 with SO_REUSEADDR", AF_INET6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned nPort = FreeLoopbackPort();
        {
            testsupport::LoopbackListener listener(nPort, c.nFamily, c.bReuseAddress);
            if (!listener.Listening()) {
                ASSERT_EQ(AF_INET6, c.nFamily) << "no IPv4 listener";
                continue;  // no IPv6 here
            }
            PortListener found;
            EXPECT_TRUE(FindPortListener(nPort, found));
        }
        PortListener found;
        EXPECT_FALSE(FindPortListener(nPort, found));
    }
}

}  // namespace
