// What the server controllers and the dialog share: the run modes, the states
// the user sees, and what a start needs to know.
#pragma once

#include <Afx.h>

enum RunMode { RunModeNormal, RunModeService };

// The server as the user sees it. Starting and Stopping last while an
// operation (or the service itself) is on its way; Paused is a service that
// someone paused with the service manager.
enum ServerState { ServerStopped, ServerStarting, ServerRunning, ServerStopping, ServerPaused };

enum ServerOperation { OperationStart, OperationStop };

// The server a start runs: the executable, the repository root and the port
// text (empty for the server's default port), as the dialog shows them.
struct ServerSettings {
    CString strExecutable;
    CString strRepositoryRoot;
    CString strPort;
    // Service only: SERVICE_AUTO_START or SERVICE_DEMAND_START.
    DWORD dwStartType = SERVICE_DEMAND_START;
};
