/*
 * Runs a backup on a pool thread while the dialog's thread watches, cancels and collects it. Start
 * makes a State that both sides share: the worker reports into it through IBackupProgress, and the
 * dialog reads the text and the result back through m_state when a posted message arrives.
 */
#include "backupsdialog/BackgroundBackup.h"

#include "backup/BackupSettings.h"
#include "backupsdialog/BackgroundJob.h"

struct CBackgroundBackup::State : public BackgroundJobState<BackupRunResult>, public IBackupProgress {
    std::atomic<bool> bCancel{false};
    // Written by RepositoryStarted and read by StepStarted, which therefore needs the former
    // called first; the dialog's thread never touches them, so they have no lock.
    int nIndex = 0;
    int nCount = 0;

    void RepositoryStarted(int nAt, int nOf, const CString& strName) override
    {
        nIndex = nAt;
        nCount = nOf;
        CString strText;
        // nAt counts from zero: nAt 1 with nOf 3 shows "2 of 3".
        strText.Format(L"%d of %d: %s", nAt + 1, nOf, strName.GetString());
        Show(strText);
    }
    void StepStarted(const CString& strName, BackupStep step) override
    {
        CString strText;
        strText.Format(L"%d of %d: %s: %s", nIndex + 1, nCount, strName.GetString(),
                       step == BackupStep::Copying    ? L"copying"
                       : step == BackupStep::Checking ? L"checking the new revisions"
                                                      : L"checking the whole copy");
        Show(strText);
    }
    void RepositoryFinished(const RepositoryBackup&) override {}
    bool CancelRequested() override { return bCancel; }
};

CBackgroundBackup::~CBackgroundBackup()
{
    // This sets the flag and does not wait; the worker's own shared_ptr keeps the State alive
    // until it is done.
    Cancel();
}

BOOL CBackgroundBackup::Start(const BackupJob& job, HWND hNotify)
{
    if (IsRunning()) return FALSE;
    // A new State for each run starts with bCancel false, so cancelling one run cannot stop the
    // next.
    auto state = std::make_shared<State>();
    m_state = state;
    const BOOL bQueued = StartBackgroundJob<BackupRunResult>(
        state, hNotify, WM_BACKUP_PROGRESS, L"Starting...",
        [state, job] {
            BackupRunResult result = RunBackup(job, *state);
            RecordBackupRun(result);
            return result;
        },
        [] {
            // Taken instead of RunBackup when the run lock is held elsewhere; nothing is recorded,
            // so this refusal does not replace the last run's record.
            BackupRunResult result;
            result.problem = BackupRunProblem::Destination;
            result.strProblem = L"Another backup run is under way.";
            return result;
        });
    if (!bQueued) m_state.reset();
    return bQueued;
}

void CBackgroundBackup::Cancel()
{
    if (m_state) m_state->bCancel = true;
}

bool CBackgroundBackup::IsRunning() const
{
    return m_state && m_state->bRunning;
}

CString CBackgroundBackup::ProgressText() const
{
    return m_state ? m_state->Progress() : CString();
}

BackupRunResult CBackgroundBackup::Result() const
{
    return m_state ? m_state->Outcome() : BackupRunResult();
}
