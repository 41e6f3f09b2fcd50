// ProbeServerGreeting against nothing, a listener that never speaks, one that
// says something else, and real servers on 127.0.0.1 and on ::1.
#include "ServerTestSupport.h"

#include "server/ServerGreeting.h"
#include "server/ServerProcess.h"

using namespace servertest;

namespace {

const char* ResultName(GreetingResult result)
{
    switch (result) {
    case GreetingReceived:
        return "received";
    case GreetingRefused:
        return "refused";
    case GreetingSilent:
        return "silent";
    case GreetingPending:
        return "pending";
    }
    return "?";
}

bool Accepts(unsigned nPort)
{
    return ProbeServerGreeting(nPort, 250) != GreetingRefused;
}

std::string OtherTextServer(unsigned nPort)
{
    return "exec python3 -c " + ShellQuote(std::string("import socket\n"
                                                       "s = socket.socket()\n"
                                                       "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                                                       "s.bind(('127.0.0.1', ") +
                                           std::to_string(nPort) +
                                           "))\n"
                                           "s.listen(5)\n"
                                           "while True:\n"
                                           "    c, a = s.accept()\n"
                                           "    c.sendall(b'HTTP/1.0 400 Bad Request\\r\\n\\r\\n')\n"
                                           "    c.close()\n");
}

TEST(ServerGreeting, TellsTheKindOfListener)
{
    StandinFolder folder;
    ASSERT_TRUE(folder.Ok());

    enum Setup { Nothing, SilentStandin, OtherText, LinuxServerV4, LinuxServerV6 };
    struct Case {
        const char* pszName;
        Setup setup;
        GreetingResult expected;
        DWORD dwTimeoutMs;
        bool bTakesWholeTimeout;  // only a silent listener makes the probe wait it out
    };
    const Case cases[] = {
        {"free port", Nothing, GreetingRefused, 1000, false},
        {"silent stand-in", SilentStandin, GreetingSilent, 600, true},
        {"another protocol", OtherText, GreetingSilent, 2000, false},
        {"svnserve on 127.0.0.1", LinuxServerV4, GreetingReceived, 2000, false},
        {"svnserve on ::1 only", LinuxServerV6, GreetingReceived, 2000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const unsigned nPort = FreeLoopbackPort();
        CServerProcess standin;
        LinuxProcess linuxServer;
        switch (c.setup) {
        case Nothing:
            break;
        case SilentStandin: {
            folder.SetMode("silent");
            DWORD dwError = 0;
            ASSERT_TRUE(standin.Start(folder.DaemonCommandLine(nPort).c_str(), dwError)) << dwError;
            break;
        }
        case OtherText:
            ASSERT_TRUE(linuxServer.Start(OtherTextServer(nPort)));
            break;
        case LinuxServerV4:
            ASSERT_TRUE(StartLinuxServer(linuxServer, folder.Root(), nPort));
            break;
        case LinuxServerV6:
            ASSERT_TRUE(StartLinuxServer(linuxServer, folder.Root(), nPort, "::1"));
            break;
        }
        if (c.setup != Nothing) {
            ASSERT_TRUE(WaitUntil([&] { return Accepts(nPort); }, 10000, 50))
                << Utf8Of(standin.OutputText().Str()) << linuxServer.ReadNewError();
        }

        const DWORD dwStart = ::GetTickCount();
        GreetingResult result = ProbeServerGreeting(nPort, c.dwTimeoutMs);
        const DWORD dwElapsed = ::GetTickCount() - dwStart;
        EXPECT_EQ(c.expected, result) << ResultName(result);
        EXPECT_LE(dwElapsed, c.dwTimeoutMs + 100);
        if (c.bTakesWholeTimeout) {
            EXPECT_GE(dwElapsed + 20, c.dwTimeoutMs);
        } else {
            EXPECT_LT(dwElapsed, c.dwTimeoutMs);
        }
        EndProcess(standin);
    }
}

}  // namespace
