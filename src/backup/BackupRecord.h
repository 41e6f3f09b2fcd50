// The record of the last backup run, kept in the registry where the tray and
// the dialog read it after a run of the command mode:
//
//   <key>\Last run            Finished   REG_SZ     UTC FILETIME, decimal
//                             ExitCode   REG_DWORD  the command mode's exit code
//                             Problem    REG_SZ     why nothing was backed up
//                             Log        REG_SZ     the run's log
//                             Reported   REG_DWORD  1 once the tray has shown a failure
//                             Order      REG_SZ     the repositories' names, one a line
//   <key>\Last run\<name>     Outcome, YoungestBefore, Youngest, Checked,
//                             FullCheck, NothingNew, DamagedRevision (REG_DWORD),
//                             Finished, Error (REG_SZ)
//   <key>\Full checks         <name in lower case>  REG_SZ  UTC FILETIME of
//                             the copy's last whole check
//   <key>\Copies              <name in lower case>  REG_SZ  what the last run
//                             kept of the copy it made and checked
//
// <key> is the Backup section of the user's settings.
#pragma once

#include <Afx.h>

#include <map>
#include <string>

#include "backup/BackupResult.h"

struct BackupRecord {
    bool bExists = false;       // a run has been recorded
    ULONGLONG nFinished = 0;    // UTC FILETIME
    int nExitCode = 0;          // BackupExitCode
    CString strProblem;
    CString strLogPath;
    bool bReported = false;
    std::vector<RepositoryBackup> repositories;
};

// Replaces the record of the last run with this one and notes the whole
// checks it made. FALSE when the registry refused.
BOOL SaveBackupRecord(HKEY hSection, const BackupRunResult& result, ULONGLONG nFinished);
BackupRecord LoadBackupRecord(HKEY hSection);
// Marks the last run's failure as shown.
void MarkBackupRecordReported(HKEY hSection);

// When each copy was last checked whole, as BackupJob takes it.
std::map<std::wstring, ULONGLONG> LoadFullChecks(HKEY hSection);
// What the last runs kept of each copy, as BackupJob takes it.
std::map<std::wstring, CString> LoadCopyRecords(HKEY hSection);

ULONGLONG FileTimeNumber(const FILETIME& ft);
