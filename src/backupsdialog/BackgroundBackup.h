// "Back up now": the run on a pool thread, its progress handed to the
// dialog's thread through posted messages, its cancel through a flag. The
// state is shared with the worker, so a dialog that closes during a run
// only asks it to stop; the worker still records its result.
#pragma once

#include <Afx.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "backup/BackupRun.h"

// Posted to the window: wParam 0 for progress, 1 when the run has ended.
constexpr UINT WM_BACKUP_PROGRESS = WM_APP + 40;

class CBackgroundBackup {
public:
    CBackgroundBackup() = default;
    ~CBackgroundBackup();  // a run still going is asked to stop
    CBackgroundBackup(const CBackgroundBackup&) = delete;
    CBackgroundBackup& operator=(const CBackgroundBackup&) = delete;

    // Starts the run; FALSE when one is under way or it could not be queued.
    BOOL Start(const BackupJob& job, HWND hNotify);
    void Cancel();
    bool IsRunning() const;

    // What the run is doing now: "2 of 3: project: checking the new revisions".
    CString ProgressText() const;
    // The run's result, once it has ended.
    BackupRunResult Result() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
