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

int Serve(const StandinOptions& options, const StandinBehaviour& behaviour)
{
    const ServeControl control = {g_stopRequested, kControlCExitCode, nullptr, nullptr};
    int exitCode = 1;
    if (ServeWithoutLinuxServer(options, behaviour, control, &exitCode))
        return exitCode;

    HostedServer server;
    std::string error;
    if (!server.Start(options, &error)) {
        WriteStandardError(error);
        return 1;
    }
    while (server.Pump()) {
        if (WaitForStop(g_stopRequested, 50)) {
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
