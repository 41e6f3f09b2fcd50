// The Windows Application event log entry of a backup run, under the
// program's own event source, so that the monitoring administrators already
// use sees a failed backup.
#pragma once

#include <Afx.h>

#include "backup/BackupResult.h"

// The event source's name, registered by the installer under
// HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application.
extern const wchar_t kBackupEventSource[];

// Event ids (the message table's, in the program's resources).
enum BackupEventId : DWORD {
    kBackupEventSucceeded = 1000,  // information
    kBackupEventFailed = 1001,     // error: some repositories failed, or nothing was backed up
    kBackupEventCancelled = 1002,  // warning
};

struct BackupEvent {
    WORD wType = EVENTLOG_INFORMATION_TYPE;
    DWORD dwId = kBackupEventSucceeded;
    CString strText;  // the one insertion string: what happened, per repository
};

// The entry a run makes.
BackupEvent BackupEventOf(const BackupRunResult& result);

// Where entries go; tests replace it (Wine's event log keeps nothing).
class IBackupEventSink {
public:
    virtual ~IBackupEventSink() = default;
    virtual BOOL Report(const BackupEvent& event) = 0;
};

// RegisterEventSource and ReportEvent.
class CSystemEventLog : public IBackupEventSink {
public:
    BOOL Report(const BackupEvent& event) override;
};
