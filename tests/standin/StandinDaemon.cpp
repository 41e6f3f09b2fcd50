// -d: serve in the foreground until the server ends or the process is told to
// stop from its console.
#include "StandinRun.h"
#include "StandinServer.h"

namespace {

// What a process ended by Ctrl+C returns on Windows.
const int kControlCExitCode = static_cast<int>(0xC000013AUL);

HANDLE g_stopRequested = nullptr;   // set by the console handler
HANDLE g_stopDone = nullptr;        // set once the server is down

BOOL WINAPI OnConsoleControl(DWORD)
{
    SetEvent(g_stopRequested);
    // Windows ends the process when this returns after a close, logoff or
    // shutdown event, so give the main thread time to stop the server.
    WaitForSingleObject(g_stopDone, 10000);
    return TRUE;
}

bool StopRequested(DWORD waitMs)
{
    return WaitForSingleObject(g_stopRequested, waitMs) == WAIT_OBJECT_0;
}

int Serve(const StandinOptions& options, const StandinBehaviour& behaviour)
{
    switch (behaviour.kind) {
    case StandinBehaviour::Invalid:
        WriteStandardError(InvalidBehaviourText(behaviour));
        return 1;
    case StandinBehaviour::Exit:
        WriteStandardError(behaviour.exitText + "\n");
        return behaviour.exitCode;
    case StandinBehaviour::Delay:
        if (StopRequested(behaviour.delayMs))
            return kControlCExitCode;
        break;
    case StandinBehaviour::Silent: {
        WinsockSession winsock;
        SilentServer server;
        std::string error;
        if (!winsock.Ok() || !server.Listen(options.port, &error)) {
            WriteStandardError(error.empty() ? "svnserve: WinSock is not available\n" : error);
            return 1;
        }
        while (!StopRequested(0))
            server.Pump(100);
        return kControlCExitCode;
    }
    case StandinBehaviour::Normal:
        break;
    }

    HostedServer server;
    std::string error;
    if (!server.Start(options, &error)) {
        WriteStandardError(error);
        return 1;
    }
    while (server.Pump()) {
        if (StopRequested(50)) {
            server.Stop();
            return kControlCExitCode;
        }
    }
    return server.ExitCode();
}

} // namespace

int RunDaemon(const StandinOptions& options, const StandinBehaviour& behaviour)
{
    g_stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_stopDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    int code = Serve(options, behaviour);
    SetEvent(g_stopDone);
    return code;
}
