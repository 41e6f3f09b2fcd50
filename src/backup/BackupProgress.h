// How a backup run tells its front end what it is doing and learns that it
// should stop. The run calls these on its own thread (a pool thread under the
// dialog, the main thread in the command mode); an implementation that shows
// them in a window posts them to its GUI thread.
#pragma once

#include "backup/BackupResult.h"

enum class BackupStep { Copying, Checking, CheckingAll };

class IBackupProgress {
public:
    virtual ~IBackupProgress() = default;

    // Repository nIndex (from 0) of nCount begins.
    virtual void RepositoryStarted(int nIndex, int nCount, const CString& strName) = 0;
    virtual void StepStarted(const CString& strName, BackupStep step) = 0;
    virtual void RepositoryFinished(const RepositoryBackup& result) = 0;
    // Asked often, also while svnadmin runs; TRUE ends the tool and the run.
    virtual bool CancelRequested() = 0;
};

// For a run that nobody watches.
class CSilentBackupProgress : public IBackupProgress {
public:
    void RepositoryStarted(int, int, const CString&) override {}
    void StepStarted(const CString&, BackupStep) override {}
    void RepositoryFinished(const RepositoryBackup&) override {}
    bool CancelRequested() override { return false; }
};
