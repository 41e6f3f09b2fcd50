// What one backup run did, per repository and as a whole.
#pragma once

#include <Afx.h>

#include <vector>

// How a repository's part of a run ended.
enum class BackupOutcome {
    Succeeded,  // copied, and the check (when one was due) passed
    Failed,     // the copy or its check failed: strError says why
    Cancelled,  // the run was cancelled before this repository was done
};

struct RepositoryBackup {
    CString strName;             // the repository's folder name in the root
    FILETIME ftFinished = {};    // UTC
    BackupOutcome outcome = BackupOutcome::Failed;
    long nYoungestBefore = -1;   // the copy's youngest revision before the run; -1: no copy
    long nYoungest = -1;         // the copy's youngest revision afterwards
    bool bChecked = false;       // svnadmin verify passed (or nothing new needed a check)
    bool bFullCheck = false;     // the whole copy was verified, not only the new revisions
    // The source and the copy were as the last run left them: svnadmin did
    // not copy (and, unless a whole check was due, did not check) anything.
    bool bNothingNew = false;
    long nDamagedRevision = -1;  // the revision the check found damaged; -1: none named
    CString strError;            // one sentence for people; empty when it succeeded
    // What the next run compares (CopyRecordOf); empty unless it succeeded.
    CString strCopyRecord;

    // Revisions the run added to the copy.
    long RevisionsCopied() const { return nYoungest > nYoungestBefore ? nYoungest - nYoungestBefore : 0; }
};

// Why a run could not back up anything at all.
enum class BackupRunProblem {
    None,
    NoTool,         // svnadmin.exe not found
    NoRoot,         // the root is not set or cannot be read
    NoDestination,  // the destination is not set
    Destination,    // the destination cannot be used (strProblem says why)
    NoRepositories, // the root holds no repository
};

struct BackupRunResult {
    BackupRunProblem problem = BackupRunProblem::None;
    CString strProblem;                      // a sentence for people when problem != None
    std::vector<RepositoryBackup> repositories;
    bool bCancelled = false;
    CString strLogPath;                      // the run's log; empty when none could be written

    // Every repository copied and checked.
    bool AllSucceeded() const;
    int FailedCount() const;
};

// The exit codes of the command mode, so a scheduler or a script can tell how
// the run went.
enum BackupExitCode : int {
    kBackupExitSucceeded = 0,     // every repository copied and checked
    kBackupExitSomeFailed = 1,    // at least one repository was not copied or failed its check
    kBackupExitNotStarted = 2,    // nothing was backed up: no tool, root or usable destination
    kBackupExitNothingToDo = 3,   // the root holds no repository
    kBackupExitCancelled = 4,     // the run was stopped before it finished
    kBackupExitBusy = 5,          // another run into the same backups was under way
};

BackupExitCode ExitCodeOf(const BackupRunResult& result);
