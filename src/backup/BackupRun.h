// One backup run: for every repository of the root, an incremental hot copy
// into the destination (svnadmin hotcopy --incremental) and a check of the
// copy (svnadmin verify): of the new revisions on every run, of the whole
// copy when the last whole check is a week old or more.
//
// The source is only read. Nothing is written outside the destination, and
// there only into <destination>\<repository> and the folder for copies in
// the making. A first copy is made in that folder and moved into place when
// svnadmin has finished it; a later copy is brought up to date in place,
// where svnadmin writes the new revisions first and advances the copy's
// db\current last, so a copy interrupted part-way still opens at the
// revision it had. Something in the destination that is not such a copy (a
// file, a link, a folder of other files) is reported and left alone.
//
// The run knows no window: it blocks its thread and reports through
// IBackupProgress.
#pragma once

#include <Afx.h>

#include <map>
#include <string>

#include "backup/BackupProgress.h"
#include "backup/BackupResult.h"

// The folder inside the destination in which first copies are made.
extern const wchar_t kIncompleteCopiesFolder[];

// A week, in FILETIME units.
constexpr ULONGLONG kFullCheckInterval = 7ULL * 24 * 60 * 60 * 10000000ULL;

struct BackupJob {
    CString strRoot;         // the repository root the server serves
    CString strDestination;  // the backup folder
    CString strAdmin;        // svnadmin.exe
    CString strLogPath;      // the run's log; empty for none
    // When each repository's copy was last checked whole (UTC FILETIME as a
    // number), by the repository's name in lower case; a repository missing
    // here gets a whole check.
    std::map<std::wstring, ULONGLONG> lastFullCheck;
    ULONGLONG nNow = 0;      // UTC FILETIME as a number; 0: the system's clock
};

BackupRunResult RunBackup(const BackupJob& job, IBackupProgress& progress);

// The key of a repository's name in BackupJob::lastFullCheck.
std::wstring FullCheckKey(const CString& strName);

// The revision that svnadmin verify's output names as damaged: "Error
// verifying revision N", else the revision file it quotes (db/revs/S/N); -1
// when it names none.
long DamagedRevisionInOutput(const CString& strOutput);
