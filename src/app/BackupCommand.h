// The command mode `depotwarden.exe --backup`, which the scheduled task runs:
// one backup run with no window; its record goes to the settings, an entry
// to the Application event log, and the process's exit code
// (BackupExitCode) says how it went.
//
//   --backup                                 the user's root and backup
//                                            folder, from the user's settings
//   --backup --root R --destination D        the Service mode's task, which
//                                            runs as LocalService and has no
//                                            settings of the user's; the run
//                                            checks R and D itself and keeps
//                                            its record machine-wide
//                                            (backup/ServiceBackup.h)
#pragma once

#include <Afx.h>

#include "backup/BackupEventLog.h"

constexpr wchar_t kBackupSwitch[] = L"--backup";

enum class BackupCommandKind {
    None,       // not the command mode
    User,       // --backup alone
    Service,    // with the root and the backup folder
    Malformed,  // --backup with anything else: nothing is backed up
};

struct BackupCommandLine {
    BackupCommandKind kind = BackupCommandKind::None;
    CString strRoot;
    CString strDestination;
};

// Reads the command line (program name first); only one whose first argument
// is --backup is the command mode.
BackupCommandLine ParseBackupCommandLine(LPCWSTR pszCommandLine);

// Why the Service mode's run may not back up these folders (a sentence for
// people), empty when it may: absolute paths without control characters
// and the checks of CheckServiceBackupFolders.
CString CheckServiceBackupArguments(const CString& strRoot, const CString& strDestination);

// The run the command line asks for; the application's profile must be set
// up (SetRegistryKey).
int RunBackupCommand(const BackupCommandLine& command, IBackupEventSink& events);
