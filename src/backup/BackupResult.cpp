#include "backup/BackupResult.h"

bool BackupRunResult::AllSucceeded() const
{
    return problem == BackupRunProblem::None && !bCancelled && FailedCount() == 0;
}

int BackupRunResult::FailedCount() const
{
    int nFailed = 0;
    for (const RepositoryBackup& repository : repositories) {
        if (repository.outcome == BackupOutcome::Failed) ++nFailed;
    }
    return nFailed;
}

BackupExitCode ExitCodeOf(const BackupRunResult& result)
{
    switch (result.problem) {
    case BackupRunProblem::None:
        break;
    case BackupRunProblem::NoRepositories:
        return kBackupExitNothingToDo;
    default:
        return kBackupExitNotStarted;
    }
    if (result.FailedCount() > 0) return kBackupExitSomeFailed;
    if (result.bCancelled) return kBackupExitCancelled;
    return kBackupExitSucceeded;
}
