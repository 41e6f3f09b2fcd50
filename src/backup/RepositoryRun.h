// One repository's part of a backup run (see BackupRun.h). Several may run
// at once on the run's threads: what they share is in RepositoryRunShared,
// the progress's calls already serialised by the run.
#pragma once

#include <Afx.h>

#include <mutex>

#include "backup/BackupLog.h"
#include "backup/BackupRun.h"

struct RepositoryRunShared {
    RepositoryRunShared(const BackupJob& runJob, IBackupProgress& runProgress, CBackupLog& runLog, ULONGLONG nRunNow)
        : job(runJob), progress(runProgress), log(runLog), nNow(nRunNow)
    {
    }

    const BackupJob& job;
    IBackupProgress& progress;
    CBackupLog& log;
    ULONGLONG nNow;
    // Held while the folder for copies in the making, and parent folders of
    // a copy, are made or removed: two repositories may need the same ones.
    std::mutex folders;
};

// Copies and checks the repository of this name (its path below the root);
// its lines go to the log in one piece when it is done.
RepositoryBackup BackUpRepository(RepositoryRunShared& shared, const CString& strName);
