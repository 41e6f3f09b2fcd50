// The command mode `depotwarden.exe --backup`, which the scheduled task runs:
// one backup run as the user's settings describe it, with no window; its
// record goes to the settings, an entry to the Application event log, and
// the process's exit code (BackupExitCode) says how it went.
#pragma once

#include <Afx.h>

#include "backup/BackupEventLog.h"

constexpr wchar_t kBackupSwitch[] = L"--backup";

// Whether the command line (program name first) asks for the command mode:
// --backup as its only argument.
bool IsBackupCommandLine(LPCWSTR pszCommandLine);

// The run; the application's profile must be set up (SetRegistryKey).
int RunBackupCommand(IBackupEventSink& events);
