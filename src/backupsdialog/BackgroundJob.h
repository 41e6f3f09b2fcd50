// What "Back up now" and a restore share: the job's state, kept by the dialog
// and by the pool thread that works, its progress text and result behind a
// lock, handed to the dialog's thread through posted messages (wParam 0 for
// progress, 1 at the end); and the start of the work under the lock of the
// backup runs, so that no scheduled run works on the same copies meanwhile.
#pragma once

#include <Afx.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "backup/BackupRunLock.h"
#include "common/BackgroundCall.h"

template <typename Result>
struct BackgroundJobState {
    std::atomic<bool> bRunning{false};
    HWND hNotify = nullptr;
    UINT nMsg = 0;
    mutable std::mutex lock;
    CString strProgress;
    Result result;

    void Post(WPARAM wParam) { ::PostMessageW(hNotify, nMsg, wParam, 0); }
    void Show(const CString& strText)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            strProgress = strText;
        }
        Post(0);
    }
    CString Progress() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return strProgress;
    }
    Result Outcome() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return result;
    }
};

// Runs fnWork on a pool thread while it holds the lock of the backup runs;
// fnBusy gives the result when another run holds it. FALSE (state no longer
// running) when the work could not be queued.
template <typename Result, typename State>
BOOL StartBackgroundJob(const std::shared_ptr<State>& state, HWND hNotify, UINT nMsg, const CString& strFirstProgress,
                        std::function<Result()> fnWork, std::function<Result()> fnBusy)
{
    state->hNotify = hNotify;
    state->nMsg = nMsg;
    state->bRunning = true;
    state->strProgress = strFirstProgress;
    const BOOL bQueued = RunOnPoolThread([state, fnWork, fnBusy] {
        Result result;
        {
            CBackupRunLock runLock;
            result = runLock.Held() ? fnWork() : fnBusy();
        }
        {
            std::lock_guard<std::mutex> guard(state->lock);
            state->result = result;
        }
        state->bRunning = false;
        state->Post(1);
    });
    if (!bQueued) state->bRunning = false;
    return bQueued;
}
