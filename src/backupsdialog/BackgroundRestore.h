// A restore on a pool thread, its progress handed to the dialog's thread
// through posted messages, as "Back up now" does. It holds the lock of the
// backup runs, so that a scheduled run does not copy the repository while it
// is being put back. It cannot be cancelled: the copy half brought in would
// help nobody, and the repository it replaces is already aside.
#pragma once

#include <Afx.h>

#include <memory>

#include "restore/BackupRestore.h"

// Posted to the window: wParam 0 for progress, 1 when the restore has ended.
constexpr UINT WM_RESTORE_PROGRESS = WM_APP + 41;

class CBackgroundRestore {
public:
    // Starts the restore; FALSE when one is under way or it could not be queued.
    BOOL Start(const RestoreJob& job, HWND hNotify);
    bool IsRunning() const;

    // What the restore is doing now: "project: copying".
    CString ProgressText() const;
    // The result, once it has ended.
    RestoreResult Result() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
