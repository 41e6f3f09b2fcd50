// The two ways the stand-in serves: in the foreground (-d) and as a Windows
// service of its own process (--service). Both return the process exit code.
#pragma once

#include "StandinFiles.h"
#include "StandinOptions.h"

#include <windows.h>

// How a way of serving takes part in the behaviours both serve alike.
struct ServeControl {
    HANDLE stopRequested;     // set when the run is to end
    int stoppedExitCode;      // the exit code of a run ended on request
    void (*onListening)();    // the silent server listens (may be null)
    void (*onStopping)();     // a listening silent server stops (may be null)
};

// True when stopRequested is set within waitMs.
bool WaitForStop(HANDLE stopRequested, DWORD waitMs);

// Serves the behaviours that do not start the Linux server: true once the
// run is over, with its exit code in *exitCode; false when the Linux server
// is to be started (the normal behaviour, or a delay that has passed).
bool ServeWithoutLinuxServer(const StandinOptions& options, const StandinBehaviour& behaviour,
                             const ServeControl& control, int* exitCode);

int RunDaemon(const StandinOptions& options, const StandinBehaviour& behaviour);
int RunService(const StandinOptions& options, const StandinBehaviour& behaviour);

// The line an unreadable mode file produces on standard error.
std::string InvalidBehaviourText(const StandinBehaviour& behaviour);
