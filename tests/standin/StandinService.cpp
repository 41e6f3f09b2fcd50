// --service: a SERVICE_WIN32_OWN_PROCESS service that reports its states the
// way svnserve.exe does: START_PENDING with no wait hint and no checkpoints,
// RUNNING (stop accepted) once the port accepts connections, and STOPPED with
// exit code 0 however it ends.
#include "StandinRun.h"
#include "StandinServer.h"

namespace {

// How long the server may take to accept connections before the start is
// given up.
const DWORD kStartLimitMs = 30000;

const StandinOptions* g_options = nullptr;
StandinBehaviour g_behaviour;
int g_exitCode = 1;

CRITICAL_SECTION g_statusLock;
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
SERVICE_STATUS g_status = {};
HANDLE g_stopRequested = nullptr;

void Report(DWORD state)
{
    EnterCriticalSection(&g_statusLock);
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    g_status.dwWin32ExitCode = NO_ERROR;
    g_status.dwServiceSpecificExitCode = 0;
    g_status.dwCheckPoint = 0;
    g_status.dwWaitHint = state == SERVICE_STOP_PENDING ? 5000 : 0;
    SetServiceStatus(g_statusHandle, &g_status);
    LeaveCriticalSection(&g_statusLock);
}

DWORD CurrentState()
{
    EnterCriticalSection(&g_statusLock);
    DWORD state = g_status.dwCurrentState;
    LeaveCriticalSection(&g_statusLock);
    return state;
}

void WINAPI OnServiceControl(DWORD control)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        if (CurrentState() == SERVICE_RUNNING)
            Report(SERVICE_STOP_PENDING);
        SetEvent(g_stopRequested);
        break;
    case SERVICE_CONTROL_INTERROGATE:
        EnterCriticalSection(&g_statusLock);
        SetServiceStatus(g_statusHandle, &g_status);
        LeaveCriticalSection(&g_statusLock);
        break;
    default:
        break;
    }
}

// Serves until stopped; returns the process exit code. Reports RUNNING and
// STOP_PENDING; the caller reports STOPPED once everything here has been
// released, since the process may end as soon as the service manager has
// seen STOPPED.
int Serve(const StandinOptions& options, const StandinBehaviour& behaviour)
{
    const ServeControl control = {g_stopRequested, 0, [] { Report(SERVICE_RUNNING); },
                                  [] { Report(SERVICE_STOP_PENDING); }};
    int exitCode = 1;
    if (ServeWithoutLinuxServer(options, behaviour, control, &exitCode))
        return exitCode;

    WinsockSession winsock;
    // A port someone else already serves would answer the probe below, but
    // our server cannot bind it and will end: then only its end counts.
    bool portTaken = winsock.Ok() && LoopbackPortAccepts(options.port);
    HostedServer server;
    std::string error;
    if (!server.Start(options, &error)) {
        WriteStandardError(error);
        return 1;
    }
    DWORD startTick = GetTickCount();
    bool running = false;
    for (;;) {
        if (!server.Pump())
            return server.ExitCode();
        if (WaitForStop(g_stopRequested, 50)) {
            Report(SERVICE_STOP_PENDING);
            server.Stop();
            return 0;
        }
        if (running)
            continue;
        if (!portTaken && winsock.Ok() && LoopbackPortAccepts(options.port)) {
            running = true;
            Report(SERVICE_RUNNING);
        } else if (GetTickCount() - startTick > kStartLimitMs) {
            WriteStandardError("svnserve: the server did not accept connections in time\n");
            server.Stop();
            return 1;
        }
    }
}

void WINAPI ServiceMain(DWORD argc, LPWSTR* argv)
{
    const wchar_t* name = argc > 0 && argv[0] ? argv[0] : L"svnserve";
    g_statusHandle = RegisterServiceCtrlHandlerW(name, OnServiceControl);
    if (!g_statusHandle)
        return;
    Report(SERVICE_START_PENDING);
    g_exitCode = Serve(*g_options, g_behaviour);
    Report(SERVICE_STOPPED);
}

} // namespace

int RunService(const StandinOptions& options, const StandinBehaviour& behaviour)
{
    g_options = &options;
    g_behaviour = behaviour;
    InitializeCriticalSection(&g_statusLock);
    g_stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    wchar_t name[] = L"svnserve";
    SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        DWORD error = GetLastError();
        if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)
            WriteStandardError("svnserve: Can't connect to the service control manager: "
                               "--service works only when started as a service\n");
        else
            WriteStandardError("svnserve: The service dispatcher failed with error " +
                               std::to_string(error) + "\n");
        return 1;
    }
    return g_exitCode;
}
