/*
 * Runs a restore on a pool thread, with a State shared between the worker, which writes progress
 * and the result, and the dialog's thread, which reads them through m_state.
 */
#include "backupsdialog/BackgroundRestore.h"

#include "backupsdialog/BackgroundJob.h"

struct CBackgroundRestore::State : public BackgroundJobState<RestoreResult>, public IBackupProgress {
    void RepositoryStarted(int, int, const CString&) override {}
    void StepStarted(const CString& strName, BackupStep step) override
    {
        // Every step but Copying reads as "checking", so a check of the new revisions and one of
        // the whole copy look the same here.
        Show(strName + (step == BackupStep::Copying ? L": copying" : L": checking"));
    }
    void RepositoryFinished(const RepositoryBackup&) override {}
    bool CancelRequested() override { return false; }
};

BOOL CBackgroundRestore::Start(const RestoreJob& job, HWND hNotify)
{
    if (IsRunning()) return FALSE;
    auto state = std::make_shared<State>();
    // Replacing m_state also drops the last restore's result, so Result has to be read before the
    // next Start.
    m_state = state;
    const BOOL bQueued = StartBackgroundJob<RestoreResult>(
        state, hNotify, WM_RESTORE_PROGRESS, job.strName + L": starting...",
        [state, job] { return RestoreRepository(job, *state); },
        [] {
            RestoreResult result;
            result.strError = L"A backup run is under way; nothing was changed.";
            return result;
        });
    // With the state gone, ProgressText and Result give empty values again instead of the first
    // text of a restore that never ran.
    if (!bQueued) m_state.reset();
    return bQueued;
}

bool CBackgroundRestore::IsRunning() const
{
    return m_state && m_state->bRunning;
}

CString CBackgroundRestore::ProgressText() const
{
    return m_state ? m_state->Progress() : CString();
}

RestoreResult CBackgroundRestore::Result() const
{
    return m_state ? m_state->Outcome() : RestoreResult();
}
