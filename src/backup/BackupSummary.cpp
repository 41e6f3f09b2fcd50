#include "backup/BackupSummary.h"

namespace {

constexpr ULONGLONG kHour = 60ULL * 60 * 10000000ULL;
constexpr ULONGLONG kDay = 24 * kHour;

SYSTEMTIME LocalTimeOf(ULONGLONG n)
{
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(n);
    ft.dwHighDateTime = static_cast<DWORD>(n >> 32);
    FILETIME local;
    SYSTEMTIME st = {};
    ::FileTimeToLocalFileTime(&ft, &local);
    ::FileTimeToSystemTime(&local, &st);
    return st;
}

ULONGLONG DayNumber(const SYSTEMTIME& st)
{
    SYSTEMTIME midnight = st;
    midnight.wHour = midnight.wMinute = midnight.wSecond = midnight.wMilliseconds = 0;
    FILETIME ft;
    ::SystemTimeToFileTime(&midnight, &ft);
    return ((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / kDay;
}

}  // namespace

CString DescribeRunTime(ULONGLONG nWhen, ULONGLONG nNow)
{
    const SYSTEMTIME when = LocalTimeOf(nWhen);
    const SYSTEMTIME now = LocalTimeOf(nNow);
    const ULONGLONG nWhenDay = DayNumber(when);
    const ULONGLONG nToday = DayNumber(now);
    CString strText;
    if (nWhenDay == nToday) {
        strText.Format(L"today %02u:%02u", when.wHour, when.wMinute);
    } else if (nWhenDay + 1 == nToday) {
        strText.Format(L"yesterday %02u:%02u", when.wHour, when.wMinute);
    } else {
        strText.Format(L"%04u-%02u-%02u %02u:%02u", when.wYear, when.wMonth, when.wDay, when.wHour, when.wMinute);
    }
    return strText;
}

BackupSummary SummarizeBackup(const BackupRecord& record, ULONGLONG nNow, bool bScheduled)
{
    BackupSummary summary;
    if (!record.bExists) {
        summary.strLine = L"Last backup: none yet";
        return summary;
    }
    const CString strWhen = DescribeRunTime(record.nFinished, nNow);
    const int nCount = static_cast<int>(record.repositories.size());
    int nFailed = 0;
    int nUnchecked = 0;
    for (const RepositoryBackup& repository : record.repositories) {
        if (repository.outcome != BackupOutcome::Succeeded) ++nFailed;
        if (!repository.bChecked) ++nUnchecked;
    }
    if (record.nExitCode == kBackupExitNotStarted || record.nExitCode == kBackupExitBusy) {
        summary.strLine = L"Last backup FAILED: " + strWhen + L", nothing backed up";
        summary.bWarning = true;
        summary.strBalloon = L"The backup of " + strWhen + L" did not run: " + record.strProblem;
        return summary;
    }
    if (nFailed > 0) {
        summary.strLine.Format(L"Last backup FAILED: %s, %d of %d repositories failed", strWhen.GetString(), nFailed,
                               nCount);
        summary.bWarning = true;
        CString strFirst;
        for (const RepositoryBackup& repository : record.repositories) {
            if (repository.outcome == BackupOutcome::Failed) {
                strFirst = repository.strName + L": " + repository.strError;
                break;
            }
        }
        summary.strBalloon.Format(L"The backup of %s failed for %d of %d repositories.", strWhen.GetString(),
                                  nFailed, nCount);
        if (!strFirst.IsEmpty()) summary.strBalloon += L" " + strFirst;
        return summary;
    }
    summary.strLine.Format(L"Last backup: %s, %d %s, %s", strWhen.GetString(), nCount,
                           nCount == 1 ? L"repository" : L"repositories",
                           nUnchecked == 0 ? L"all checked" : L"not all checked");
    if (bScheduled && nNow > record.nFinished && nNow - record.nFinished > kDay + kHour) {
        summary.strLine = L"Last backup MISSED: the last one was " + strWhen;
        summary.bWarning = true;
        summary.strBalloon = L"The scheduled backup did not run: the last one was " + strWhen + L".";
    }
    return summary;
}
