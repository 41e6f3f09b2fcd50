// CBackupsDlg: the backups of the root. The backup folder (with a warning
// when it is on the root's own volume), the daily schedule in the Task
// Scheduler, "Back up now" with its progress and cancel, and the last run's
// result per repository. OK keeps the folder and the schedule. In the
// Service mode the schedule is the LocalService task, which an elevated run
// registers and removes (the task must run when nobody is logged on).
// "Restore..." puts a repository back from its copy, with the server stopped
// meanwhile through IServerControl.
#pragma once

#include <Afx.h>

#include "backupsdialog/BackgroundBackup.h"
#include "backupsdialog/BackgroundRestore.h"
#include "backupsdialog/ServerControl.h"

class CBackupsDlg : public CDialog {
public:
    // pServer: who stops and starts the server around a restore; nullptr
    // when there is none to stop.
    CBackupsDlg(const CString& strRoot, const CString& strServerPath, bool bServiceMode, IServerControl* pServer,
                CWnd* pParent);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    void OnBrowse();
    void OnDestinationChange();
    void OnDailyClicked();
    void OnBackupNow();
    void OnCancelBackup();
    LRESULT OnBackupProgress(WPARAM wParam, LPARAM lParam);
    void OnRestore();
    LRESULT OnRestoreProgress(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    void ShowVolumeWarning();
    // The buttons as the runs and the backup folder allow.
    void ShowRunning();
    CString Destination() const;

    // A restore's steps after the user's Yes: the server stopped, the copy
    // brought in on a pool thread, the server started if it ran, the end told.
    enum class RestorePhase { Idle, Stopping, Restoring, Starting };
    void OnServerStoppedForRestore(const CServerResult& result);
    void AfterRestore(const RestoreResult& result);
    void OnServerStartedAfterRestore(const CServerResult& result);
    void TellRestoreEnd(const CString& strServerLine);
    void ShowResults();
    // Registers or removes the task as the controls say; FALSE (after
    // saying why) when the scheduler refused.
    BOOL ApplySchedule();
    // The Service mode's registration (unless the same task is registered
    // already) and removal, elevated; FALSE after saying why not.
    BOOL RegisterServiceTask(WORD wHour, WORD wMinute, bool bWasOn);
    BOOL RemoveServiceTask();

    CString m_strRoot;
    CString m_strServerPath;
    bool m_bServiceMode;
    CString m_strScheduleReason;  // why this Windows has no schedule
    CBackgroundBackup m_run;
    IServerControl* m_pServer;
    CBackgroundRestore m_restore;
    RestorePhase m_restorePhase = RestorePhase::Idle;
    RestoreJob m_restoreJob;
    RestoreResult m_restoreResult;
    bool m_bServerWasRunning = false;
};

// "HH:MM" (or "H:MM") of the day; FALSE for anything else.
BOOL ParseDailyTime(const CString& strText, WORD& wHour, WORD& wMinute);
