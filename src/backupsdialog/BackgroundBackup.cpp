#include "backupsdialog/BackgroundBackup.h"


#include "backup/BackupRunLock.h"
#include "backup/BackupSettings.h"
#include "common/BackgroundCall.h"

struct CBackgroundBackup::State : public IBackupProgress {
    std::atomic<bool> bCancel{false};
    std::atomic<bool> bRunning{false};
    HWND hNotify = nullptr;
    mutable std::mutex lock;
    CString strProgress;
    BackupRunResult result;
    int nIndex = 0;
    int nCount = 0;

    void Post(WPARAM wParam) { ::PostMessageW(hNotify, WM_BACKUP_PROGRESS, wParam, 0); }
    void Show(const CString& strText)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            strProgress = strText;
        }
        Post(0);
    }

    void RepositoryStarted(int nAt, int nOf, const CString& strName) override
    {
        nIndex = nAt;
        nCount = nOf;
        CString strText;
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
    Cancel();
}

BOOL CBackgroundBackup::Start(const BackupJob& job, HWND hNotify)
{
    if (IsRunning()) return FALSE;
    auto state = std::make_shared<State>();
    state->hNotify = hNotify;
    state->bRunning = true;
    state->strProgress = L"Starting...";
    m_state = state;
    const BOOL bQueued = RunOnPoolThread([state, job] {
        BackupRunResult result;
        CBackupRunLock runLock;
        if (runLock.Held()) {
            result = RunBackup(job, *state);
            RecordBackupRun(result);
        } else {
            result.problem = BackupRunProblem::Destination;
            result.strProblem = L"Another backup run is under way.";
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
    if (!m_state) return CString();
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->strProgress;
}

BackupRunResult CBackgroundBackup::Result() const
{
    if (!m_state) return BackupRunResult();
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->result;
}
