// The running program's main dialog, looked at from another process: its
// window, the enabled state of its buttons (which follow the server's state
// in the same handler that sets the tray icon), and commands sent to it.
#pragma once

#include <windows.h>

// The dialog-class top-level window of the process (hidden ones included);
// null when there is none.
HWND FindDialogOf(DWORD dwProcessId);

bool ControlEnabled(HWND hDlg, int nId);

// Sends a button click as the dialog receives it; false on time-out.
bool SendButtonClick(HWND hDlg, int nId, DWORD dwTimeoutMs);
