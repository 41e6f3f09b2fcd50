// The tray menu's line about the last backup, and when it is a warning.
#include <gtest/gtest.h>

#include "UnixPath.h"
#include "backup/BackupSummary.h"

namespace {

// FILETIME counts in steps of 100 nanoseconds, so an hour is 36,000,000,000 of them; the ULL
// factors keep the product in 64 bits.
constexpr ULONGLONG kHour = 60ULL * 60 * 10000000ULL;

// Joins the two 32-bit halves of the FILETIME. The high half is widened before the shift, as a
// 32-bit value cannot be shifted by 32.
ULONGLONG Now()
{
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

RepositoryBackup Repository(const wchar_t* pszName, BackupOutcome outcome, bool bChecked, const wchar_t* pszError)
{
    RepositoryBackup repository;
    repository.strName = pszName;
    repository.outcome = outcome;
    repository.bChecked = bChecked;
    repository.strError = pszError;
    return repository;
}

}  // namespace

TEST(BackupSummaryTest, OneLineForTheLastRun)
{
    // One reading of the clock serves the whole test, so the time text and the 26 hours added
    // below are measured from the same instant.
    const ULONGLONG nNow = Now();
    // A record left at its defaults stands for no run yet, which is no warning even with the
    // schedule on.
    BackupRecord record;
    EXPECT_EQ(SummarizeBackup(record, nNow, true).strLine, L"Last backup: none yet");
    EXPECT_FALSE(SummarizeBackup(record, nNow, true).bWarning);

    record.bExists = true;
    record.nFinished = nNow;
    record.nExitCode = kBackupExitSucceeded;
    const CString strToday = DescribeRunTime(nNow, nNow);
    EXPECT_EQ(strToday.Left(6), L"today ");
    for (const wchar_t* name : {L"a", L"b", L"c"}) {
        record.repositories.push_back(Repository(name, BackupOutcome::Succeeded, true, L""));
    }
    BackupSummary summary = SummarizeBackup(record, nNow, true);
    EXPECT_EQ(summary.strLine, L"Last backup: " + strToday + L", 3 repositories, all checked");
    EXPECT_FALSE(summary.bWarning);

    // A day and more than an hour later, with the schedule on: missed.
    summary = SummarizeBackup(record, nNow + 26 * kHour, true);
    EXPECT_TRUE(summary.bWarning);
    EXPECT_EQ(summary.strLine.Left(19), L"Last backup MISSED:");
    // The same age with the schedule off is not a missed run.
    EXPECT_FALSE(SummarizeBackup(record, nNow + 26 * kHour, false).bWarning);

    record.nExitCode = kBackupExitSomeFailed;
    // The line only counts the failures, 1 of 3; the name and the reason are looked for in the
    // balloon.
    record.repositories[1] = Repository(L"b", BackupOutcome::Failed, false, L"The check found revision 2 damaged.");
    summary = SummarizeBackup(record, nNow, true);
    EXPECT_TRUE(summary.bWarning);
    EXPECT_EQ(summary.strLine, L"Last backup FAILED: " + strToday + L", 1 of 3 repositories failed");
    EXPECT_NE(summary.strBalloon.Find(L"b: The check found revision 2 damaged."), -1)
        << Utf8Of(summary.strBalloon.Str());

    record.nExitCode = kBackupExitNotStarted;
    // With no repositories listed, the reason can come only from strProblem.
    record.repositories.clear();
    record.strProblem = L"No backup folder is set.";
    summary = SummarizeBackup(record, nNow, true);
    EXPECT_TRUE(summary.bWarning);
    EXPECT_NE(summary.strBalloon.Find(L"No backup folder is set."), -1);
}
