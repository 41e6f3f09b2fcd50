// One backup run: for every repository of the root, an incremental hot copy
// into the destination (svnadmin hotcopy --incremental) and a check of the
// copy (svnadmin verify): of the new revisions on every run, of the whole
// copy when the last whole check is a week old or more. A repository whose
// source and copy are as the last run left them (CopyState.h) is not copied
// again; its result says "nothing new", and the whole check still comes when
// it is due.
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
// A few repositories may be backed up at once (BackupJob::nParallel), each
// on a thread of its own; the results keep the root's order.
//
// The run knows no window: it blocks its thread and reports through
// IBackupProgress, whose calls it makes one at a time.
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
    // What the last run kept of each copy it made and checked
    // (RepositoryBackup::strCopyRecord), by the same key; a repository
    // missing here is copied.
    std::map<std::wstring, CString> lastCopyRecord;
    // How many repositories are backed up at once.
    int nParallel = 1;
    ULONGLONG nNow = 0;      // UTC FILETIME as a number; 0: the system's clock
};

// The number of repositories a run backs up at once by default: as many as
// the machine has processors, at most kMaxParallelRepositories, so that the
// disks and the server's own work keep room.
constexpr int kMaxParallelRepositories = 4;
int DefaultBackupParallelism();

BackupRunResult RunBackup(const BackupJob& job, IBackupProgress& progress);

// The key of a repository's name in BackupJob::lastFullCheck.
std::wstring FullCheckKey(const CString& strName);

// The revision that svnadmin verify's output names as damaged: "Error
// verifying revision N", else the revision file it quotes (db/revs/S/N); -1
// when it names none.
long DamagedRevisionInOutput(const CString& strOutput);
