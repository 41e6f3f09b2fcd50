// What the parts of CServiceController share: its timers and message, the
// pauses and bounds of its waits, and small readings of service states.
#pragma once

#include <Afx.h>

#include "log/ServerLogRotation.h"
#include "server/ServerTypes.h"

namespace servicecontrol {

constexpr UINT_PTR kTickTimer = 1;
constexpr UINT_PTR kPollTimer = 2;
constexpr UINT kWatchMessage = WM_APP + 1;
// How often a phase that waits for the service looks again.
constexpr UINT kStatusTickMs = 20;
constexpr UINT kSlowTickMs = 50;
// Pause before asking a service that could not take the stop control yet.
constexpr UINT kStopRetryMs = 100;
// How long the port of a service that has just stopped may stay taken.
constexpr DWORD kPortReleaseWaitMs = 3000;
// How long a service whose start failed is asked again to stop while it is
// still starting and cannot take the request yet, and then waited for.
constexpr DWORD kFailedStartStopWaitMs = 10000;
// The slow poll where the system has no status notifications (before Vista).
constexpr UINT kServicePollIntervalMs = 2000;

// The size past which the service's log is kept (rotated) even when that
// takes an administrator prompt.
inline const ULONGLONG kServiceLogBoundBytes = LogRotationPolicy().ullTotalBytes;

inline ULONGLONG ServerLogSize(const CString& strPath)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!::GetFileAttributesExW(strPath, GetFileExInfoStandard, &data)) return 0;
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

struct ControlResult {
    BOOL bOk = FALSE;
    DWORD dwError = ERROR_SUCCESS;
};

inline ServerState StateOf(DWORD dwCurrentState)
{
    switch (dwCurrentState) {
    case SERVICE_START_PENDING:
    case SERVICE_CONTINUE_PENDING:
        return ServerStarting;
    case SERVICE_RUNNING:
        return ServerRunning;
    case SERVICE_STOP_PENDING:
        return ServerStopping;
    case SERVICE_PAUSE_PENDING:
    case SERVICE_PAUSED:
        return ServerPaused;
    default:
        return ServerStopped;
    }
}

// The stop control was refused because the service cannot take it yet (it is
// still starting).
inline bool StopNotAcceptedYet(DWORD dwError)
{
    return dwError == ERROR_SERVICE_CANNOT_ACCEPT_CTRL || dwError == ERROR_INVALID_SERVICE_CONTROL;
}

// The service has stopped already.
inline bool StopNotNeeded(DWORD dwError)
{
    return dwError == ERROR_SERVICE_NOT_ACTIVE;
}

}  // namespace servicecontrol
