// Failure actions of the "svnserve" service: the service manager restarts a
// server that crashed (not one that was stopped).
#pragma once

#include <windows.h>

// Restart delays in milliseconds and the period after which the failure count resets.
constexpr DWORD kRestartDelaysMs[] = {5000, 30000, 60000};
constexpr DWORD kFailureResetPeriodSeconds = 24 * 60 * 60;

// Sets those failure actions on an open service handle (SERVICE_CHANGE_CONFIG and
// SERVICE_START rights). TRUE on success.
BOOL SetServiceRecovery(SC_HANDLE hService);
