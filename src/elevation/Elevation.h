// Carrying out one request in an elevated run of this program (with the
// system's administrator prompt) and waiting for its result with the
// messages flowing, as a modal box waits. The prompt is asked for from a
// pool thread: the shell may hold its caller until the user has answered.
#pragma once

#include "elevation/ElevatedOperations.h"

// The run's result; ERROR_CANCELLED with the reason when the user declined
// the prompt (nothing changed then). hWndOwner owns the prompt and is
// disabled while the run goes on.
ElevatedResult RunElevated(const ElevatedRequest& request, HWND hWndOwner);

// Whether this process runs with administrative rights in force: elevated
// under UAC, or on a system without UAC (before Vista) as an administrator
// would, which it then counts as.
bool IsProcessElevated();
