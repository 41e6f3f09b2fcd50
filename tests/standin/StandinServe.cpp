// What both ways of serving do alike: the behaviours that never start the
// Linux server (an unreadable mode file, exit, the silent listener) and the
// wait of the delay behaviour.
#include "StandinRun.h"
#include "StandinServer.h"

bool WaitForStop(HANDLE stopRequested, DWORD waitMs)
{
    return WaitForSingleObject(stopRequested, waitMs) == WAIT_OBJECT_0;
}

bool ServeWithoutLinuxServer(const StandinOptions& options, const StandinBehaviour& behaviour,
                             const ServeControl& control, int* exitCode)
{
    switch (behaviour.kind) {
    case StandinBehaviour::Invalid:
        WriteStandardError(InvalidBehaviourText(behaviour));
        *exitCode = 1;
        return true;
    case StandinBehaviour::Exit:
        WriteStandardError(behaviour.exitText + "\n");
        *exitCode = behaviour.exitCode;
        return true;
    case StandinBehaviour::Delay:
        if (WaitForStop(control.stopRequested, behaviour.delayMs)) {
            *exitCode = control.stoppedExitCode;
            return true;
        }
        return false;
    case StandinBehaviour::Silent: {
        WinsockSession winsock;
        SilentServer server;
        std::string error;
        if (!winsock.Ok() || !server.Listen(options.port, &error)) {
            WriteStandardError(error.empty() ? "svnserve: WinSock is not available\n" : error);
            *exitCode = 1;
            return true;
        }
        if (control.onListening)
            control.onListening();
        while (!WaitForStop(control.stopRequested, 0))
            server.Pump(100);
        if (control.onStopping)
            control.onStopping();
        *exitCode = control.stoppedExitCode;
        return true;
    }
    case StandinBehaviour::Normal:
        break;
    }
    return false;
}
