// A backup run as the user's settings describe it, and its record kept in
// them. The settings are the application's profile (CWinApp), so the dialog
// and the command mode read the same ones.
#pragma once

#include <Afx.h>

#include "backup/BackupRun.h"
#include "log/ServerLogLocation.h"

// Opens (creating where missing) the Backup section of the profile.
BOOL OpenBackupSection(CRegKey& section);

// The job: the root of the settings, the backup folder, svnadmin.exe beside
// the program or the server, the whole checks and copies of the record, a
// few repositories at once (DefaultBackupParallelism), and a log beside
// the server's log of the scope (its folder made ready; no log when it
// cannot be).
BackupJob BackupJobFromSettings(const CString& strServerPath, ServerLogScope logScope);

// Stores the run as the last one.
void RecordBackupRun(const BackupRunResult& result);
