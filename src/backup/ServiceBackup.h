// The scheduled backup of the Service mode, which runs as LocalService when
// nobody is logged on: which folders that account can back up, where its
// record is kept (machine-wide, since it has no settings of the user's), and
// the job of its command mode.
//
// The record lives in HKLM\Software\Depotwarden\depotwarden\Backup (as
// BackupRecord.h describes the section), made by the elevated run with its
// own rights: SYSTEM and Administrators full control, LocalService read and
// write, Users read, so every tray user sees the last scheduled run.
#pragma once

#include <Afx.h>

#include "backup/BackupRecord.h"
#include "backup/BackupRun.h"

// Why LocalService cannot back up strRoot into strDestination, a sentence
// for people; empty when it can: both folders exist, neither is on a network
// (that account has no network credentials) and neither lies inside the
// other. The paths must be absolute (the caller checks that).
CString CheckServiceBackupFolders(const CString& strRoot, const CString& strDestination);

// A share (\\server\share) or a drive that the system maps to one.
bool IsNetworkPath(const CString& strPath);

// Opens the machine-wide section (never creates it; the elevated run does).
BOOL OpenServiceBackupSection(CRegKey& section, REGSAM access);
// Creates it, or gives an existing one its rights again; administrative
// rights. FALSE with a sentence for people in strProblem.
BOOL PrepareServiceBackupSection(CString& strProblem);

// The job of `--backup --root R --destination D`: svnadmin.exe only from
// the program's own folder (the one only administrators may change), the
// whole checks of the machine-wide record, and a log in
// ServiceBackupLogFolder() when it is a real folder.
BackupJob ServiceBackupJob(const CString& strRoot, const CString& strDestination);
// Stores the run in the machine-wide section (nothing where it cannot be opened).
void RecordServiceBackupRun(const BackupRunResult& result);

// The last run the tray shows: the newer of the user's record and the
// machine-wide one. bService tells which it is. The machine-wide record's
// failure counts as shown once the user's settings say so (that user may
// not write the machine-wide section).
BackupRecord LoadLatestBackupRecord(bool& bService);
void MarkLatestBackupRecordReported(const BackupRecord& record, bool bService);
