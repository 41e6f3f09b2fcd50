// CBackupsDlg: the backups of the root. The backup folder (with a warning
// when it is on the root's own volume), the daily schedule in the Task
// Scheduler, "Back up now" with its progress and cancel, and the last run's
// result per repository. OK keeps the folder and the schedule. In the
// Service mode the schedule is the LocalService task, which an elevated run
// registers and removes (the task must run when nobody is logged on).
#pragma once

#include <Afx.h>

#include "backupsdialog/BackgroundBackup.h"

class CBackupsDlg : public CDialog {
public:
    CBackupsDlg(const CString& strRoot, const CString& strServerPath, bool bServiceMode, CWnd* pParent);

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

    DECLARE_MESSAGE_MAP()

private:
    void ShowVolumeWarning();
    void ShowRunning(bool bRunning);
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
};

// "HH:MM" (or "H:MM") of the day; FALSE for anything else.
BOOL ParseDailyTime(const CString& strText, WORD& wHour, WORD& wMinute);
