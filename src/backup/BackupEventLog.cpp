#include "backup/BackupEventLog.h"

const wchar_t kBackupEventSource[] = L"Depotwarden";

BackupEvent BackupEventOf(const BackupRunResult& result)
{
    BackupEvent event;
    switch (ExitCodeOf(result)) {
    case kBackupExitSucceeded:
        break;
    case kBackupExitCancelled:
        event.wType = EVENTLOG_WARNING_TYPE;
        event.dwId = kBackupEventCancelled;
        break;
    default:
        event.wType = EVENTLOG_ERROR_TYPE;
        event.dwId = kBackupEventFailed;
        break;
    }
    if (result.problem != BackupRunProblem::None) {
        event.strText = L"The backup did not run: " + result.strProblem;
        return event;
    }
    CString strHead;
    strHead.Format(L"Backup of %d repositories: %d failed%s.", static_cast<int>(result.repositories.size()),
                   result.FailedCount(), result.bCancelled ? L", cancelled" : L"");
    event.strText = strHead;
    for (const RepositoryBackup& repository : result.repositories) {
        CString strLine;
        switch (repository.outcome) {
        case BackupOutcome::Succeeded:
            if (repository.bNothingNew) {
                strLine.Format(L"%s: revision %ld, nothing new%s", repository.strName.GetString(),
                               repository.nYoungest, repository.bFullCheck ? L", the whole copy checked" : L"");
            } else {
                strLine.Format(L"%s: revision %ld, %ld new, %s", repository.strName.GetString(),
                               repository.nYoungest, repository.RevisionsCopied(),
                               repository.bFullCheck ? L"the whole copy checked" : L"checked");
            }
            break;
        case BackupOutcome::Failed:
            strLine = repository.strName + L": FAILED: " + repository.strError;
            break;
        case BackupOutcome::Cancelled:
            strLine = repository.strName + L": cancelled";
            break;
        }
        event.strText += L"\r\n" + strLine;
    }
    if (!result.strLogPath.IsEmpty()) event.strText += L"\r\nLog: " + result.strLogPath;
    return event;
}

BOOL CSystemEventLog::Report(const BackupEvent& event)
{
    HANDLE hSource = ::RegisterEventSourceW(nullptr, kBackupEventSource);
    if (hSource == nullptr) return FALSE;
    LPCWSTR strings[] = {event.strText.GetString()};
    const BOOL bReported = ::ReportEventW(hSource, event.wType, 0, event.dwId, nullptr, 1, 0, strings, nullptr);
    ::DeregisterEventSource(hSource);
    return bReported;
}
