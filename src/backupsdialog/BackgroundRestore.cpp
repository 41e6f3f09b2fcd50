#include "backupsdialog/BackgroundRestore.h"

#include <atomic>
#include <mutex>

#include "backup/BackupRunLock.h"
#include "common/BackgroundCall.h"

struct CBackgroundRestore::State : public IBackupProgress {
    std::atomic<bool> bRunning{false};
    HWND hNotify = nullptr;
    mutable std::mutex lock;
    CString strProgress;
    RestoreResult result;

    void Post(WPARAM wParam) { ::PostMessageW(hNotify, WM_RESTORE_PROGRESS, wParam, 0); }

    void RepositoryStarted(int, int, const CString&) override {}
    void StepStarted(const CString& strName, BackupStep step) override
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            strProgress = strName + (step == BackupStep::Copying ? L": copying" : L": checking");
        }
        Post(0);
    }
    void RepositoryFinished(const RepositoryBackup&) override {}
    bool CancelRequested() override { return false; }
};

BOOL CBackgroundRestore::Start(const RestoreJob& job, HWND hNotify)
{
    if (IsRunning()) return FALSE;
    auto state = std::make_shared<State>();
    state->hNotify = hNotify;
    state->bRunning = true;
    state->strProgress = job.strName + L": starting...";
    m_state = state;
    const BOOL bQueued = RunOnPoolThread([state, job] {
        RestoreResult result;
        CBackupRunLock runLock;
        if (runLock.Held()) {
            result = RestoreRepository(job, *state);
        } else {
            result.strError = L"A backup run is under way; nothing was changed.";
        }
        {
            std::lock_guard<std::mutex> guard(state->lock);
            state->result = result;
        }
        state->bRunning = false;
        state->Post(1);
    });
    if (!bQueued) {
        state->bRunning = false;
        m_state.reset();
    }
    return bQueued;
}

bool CBackgroundRestore::IsRunning() const
{
    return m_state && m_state->bRunning;
}

CString CBackgroundRestore::ProgressText() const
{
    if (!m_state) return CString();
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->strProgress;
}

RestoreResult CBackgroundRestore::Result() const
{
    if (!m_state) return RestoreResult();
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->result;
}
