// The one line the tray menu shows about the last backup run, and whether it
// is a warning: a failed run, or a scheduled one that did not happen.
#pragma once

#include <Afx.h>

#include "backup/BackupRecord.h"

struct BackupSummary {
    CString strLine;       // "Last backup: today 02:00, 3 repositories, all checked"
    bool bWarning = false; // the line reads as a warning and the tray says so once
    CString strBalloon;    // the balloon's text for a warning
};

// nNow is UTC FILETIME; bScheduled with the daily time tells whether a run
// was due since the last one (a day and an hour of grace).
BackupSummary SummarizeBackup(const BackupRecord& record, ULONGLONG nNow, bool bScheduled);

// "today 02:00", "yesterday 23:10", "2027-01-01 02:00", in local time.
CString DescribeRunTime(ULONGLONG nWhen, ULONGLONG nNow);
