// The "Backups" dialog driven with window messages as a person would: the
// backup folder and its same-volume warning, "Back up now" with the real
// svnadmin.exe on a repository of 2,000 revisions while the dialog stays
// responsive, its cancel, the last run's lines, and the schedule handed to
// the Task Scheduler (a recording one: Wine's keeps no trigger, principal or
// command).
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>

#include "BackupsDialogFixture.h"
#include "FileSeams.h"
#include "RealServer.h"
#include "Registry.h"
#include "TestElevationRunners.h"
#include "TestEnvironment.h"
#include "UnixPath.h"
#include "WindowActions.h"
#include "app/AdministrativeOperations.h"
#include "app/ServiceBackupTask.h"
#include "backupsdialog/BackupsDlg.h"
#include "backupsdialog/BackupsMessages.h"
#include "dialog/Messages.h"
#include "resource.h"
#include "schedule/BackupTask.h"

using namespace testsupport;
using namespace backupsdialogtest;

// "Back up now" copies and checks a repository of 2,000 revisions on a pool
// thread: the dialog answers at once all the while, shows the progress,
// and then the run's line; a second run that is cancelled says so.
TEST_F(BackupsDialogTest, BackUpNowKeepsTheDialogResponsiveAndShowsTheResult)
{
    std::string output;
    ASSERT_TRUE(MakeRepository(m_root + L"\\big one", 2000, output)) << output;
    Open();
    EXPECT_EQ(Text(IDC_BACKUP_ROOT), m_root);
    EXPECT_EQ(ResultLines(), (std::vector<std::wstring>{L"Last backup: none yet"}));
    Type(IDC_BACKUP_DESTINATION, m_destination);
    // Both folders are on the prefix's drive C:.
    EXPECT_EQ(Text(IDC_BACKUP_VOLUME_WARNING), msg::kBackupSameVolume);

    ::PostMessageW(Item(IDC_BACKUP_NOW), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(Item(IDC_BACKUP_CANCEL)) != FALSE; }, 10000));
    EXPECT_FALSE(::IsWindowEnabled(Item(IDC_BACKUP_NOW)));
    DWORD dwWorst = 0;
    bool bSawProgress = false;
    const DWORD dwStart = ::GetTickCount();
    while (::IsWindowEnabled(Item(IDC_BACKUP_CANCEL)) && ::GetTickCount() - dwStart < 180000) {
        const DWORD dwBefore = ::GetTickCount();
        DWORD_PTR result = 0;
        EXPECT_TRUE(::SendMessageTimeoutW(m_hDlg, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result));
        dwWorst = std::max(dwWorst, ::GetTickCount() - dwBefore);
        if (Text(IDC_BACKUP_PROGRESS).find(L"1 of 1: big one: ") == 0) bSawProgress = true;
        ::Sleep(20);
    }
    EXPECT_LT(dwWorst, 250u) << "the dialog did not answer for " << dwWorst << " ms";
    EXPECT_TRUE(bSawProgress);
    EXPECT_EQ(Text(IDC_BACKUP_PROGRESS), msg::kBackupFinished);
    EXPECT_EQ(YoungestRevision(m_destination + L"\\big one"), 2000);
    const std::vector<std::wstring> lines = ResultLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 19), L"Last backup: today ");
    EXPECT_NE(lines[0].find(L", 1 repository, all checked"), std::wstring::npos) << Utf8Of(lines[0]);
    EXPECT_NE(lines[1].find(L"big one: today "), std::wstring::npos) << Utf8Of(lines[1]);
    EXPECT_NE(lines[1].find(L"2001 revisions copied (now at 2000), the whole copy checked"), std::wstring::npos)
        << Utf8Of(lines[1]);

    // Into a new folder, cancelled while it copies or checks.
    Type(IDC_BACKUP_DESTINATION, m_dir + L"\\other copies");
    ::PostMessageW(Item(IDC_BACKUP_NOW), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(Item(IDC_BACKUP_CANCEL)) != FALSE; }, 10000));
    ::PostMessageW(Item(IDC_BACKUP_CANCEL), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(Item(IDC_BACKUP_NOW)) != FALSE; }, 60000));
    EXPECT_EQ(Text(IDC_BACKUP_PROGRESS), msg::kBackupCancelled);
    EXPECT_NE(ResultLines().back().find(L"big one: today "), std::wstring::npos);
    EXPECT_NE(ResultLines().back().find(L", cancelled"), std::wstring::npos) << Utf8Of(ResultLines().back());
}

// OK hands the daily time to the Task Scheduler (the program's own path,
// quoted, with --backup, as the user) and keeps folder and time; turning the
// schedule off removes the task; a time that is none is refused.
TEST_F(BackupsDialogTest, TheScheduleGoesToTheTaskSchedulerAndOffRemovesIt)
{
    Open();
    EXPECT_EQ(Text(IDC_BACKUP_TIME), L"02:00");
    EXPECT_FALSE(::IsWindowEnabled(Item(IDC_BACKUP_TIME)));
    Type(IDC_BACKUP_DESTINATION, m_destination);
    ::SendMessageW(Item(IDC_BACKUP_DAILY), BM_CLICK, 0, 0);
    EXPECT_TRUE(::IsWindowEnabled(Item(IDC_BACKUP_TIME)));

    // A time that is none: the box says how to write one, the dialog stays.
    Type(IDC_BACKUP_TIME, L"25:00");
    m_gui->Answerer().Queue(Answer::Press(IDOK));
    ::PostMessageW(Item(IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return m_gui->Answerer().Shown().size() == 1; }, 10000));
    const ShownDialog box = m_gui->Answerer().Shown()[0];
    EXPECT_EQ(box.text, msg::kBackupTimeFormat);
    EXPECT_EQ(box.icon, static_cast<UINT>(MB_ICONEXCLAMATION));
    EXPECT_EQ(box.owner, m_hDlg.load());
    EXPECT_EQ(m_scheduler.m_nRegistrations, 0);

    Type(IDC_BACKUP_TIME, L"3:15");
    Press(IDOK);
    ASSERT_TRUE(m_scheduler.m_bRegistered);
    int nArgs = 0;
    LPWSTR* pArgs = ::CommandLineToArgvW(BackupTaskCommandLine(m_scheduler.m_task), &nArgs);
    ASSERT_EQ(nArgs, 2);
    EXPECT_EQ(std::wstring(pArgs[0]), testenv::TestProgramDir() + L"\\backupsdialog_tests.exe");
    EXPECT_EQ(std::wstring(pArgs[1]), L"--backup");
    ::LocalFree(pArgs);
    EXPECT_EQ(m_scheduler.m_task.wHour, 3);
    EXPECT_EQ(m_scheduler.m_task.wMinute, 15);
    EXPECT_EQ(m_scheduler.m_task.account, BackupTaskAccount::CurrentUser);
    std::wstring stored;
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, BackupKeyPath(), L"Time", stored));
    EXPECT_EQ(stored, L"03:15");
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, BackupKeyPath(), L"Destination", stored));
    EXPECT_EQ(stored, m_destination);

    // Opened again: as kept; off removes the task.
    Open();
    EXPECT_EQ(Text(IDC_BACKUP_DESTINATION), m_destination);
    EXPECT_EQ(Text(IDC_BACKUP_TIME), L"03:15");
    EXPECT_EQ(::SendMessageW(Item(IDC_BACKUP_DAILY), BM_GETCHECK, 0, 0), BST_CHECKED);
    ::SendMessageW(Item(IDC_BACKUP_DAILY), BM_CLICK, 0, 0);
    Press(IDOK);
    EXPECT_FALSE(m_scheduler.m_bRegistered);
    EXPECT_EQ(m_scheduler.m_nRemovals, 1);
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, BackupKeyPath(), L"Time", stored));
    EXPECT_EQ(stored, L"");
}

// In the Service mode the schedule is LocalService's task, which an elevated
// run registers (here in this program, with the file seam keeping the
// grants): a share is refused before the prompt, a declined prompt changes
// nothing and says so, and off removes the task elevated too.
TEST_F(BackupsDialogTest, TheServiceModesScheduleIsRegisteredElevatedAsLocalService)
{
    AdministratorInstalledFiles files;
    RecordingFileGrants grants;
    ScopedFileSeams seams(files, grants);
    CAdministrativeOperations operations;
    InProcessElevationRunner runner(operations);
    ScopedElevationRunner installed(runner);
    ASSERT_TRUE(::CreateDirectoryW(m_destination.c_str(), nullptr));

    Open(true);
    EXPECT_EQ(Text(IDC_BACKUP_SCHEDULE_NOTE), msg::kBackupScheduleNoteService);
    ::SendMessageW(Item(IDC_BACKUP_DAILY), BM_CLICK, 0, 0);
    Type(IDC_BACKUP_TIME, L"01:45");

    // A share: LocalService cannot write there; no prompt.
    Type(IDC_BACKUP_DESTINATION, L"\\\\nas\\backups");
    m_gui->Answerer().Queue(Answer::Press(IDOK));
    ::PostMessageW(Item(IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return m_gui->Answerer().Shown().size() == 1; }, 10000));
    ShownDialog box = m_gui->Answerer().Shown()[0];
    EXPECT_NE(box.text.find(L"Local Service account, which cannot write to a network folder such as "
                            L"\\\\nas\\backups"),
              std::wstring::npos)
        << Utf8Of(box.text);
    EXPECT_EQ(box.icon, static_cast<UINT>(MB_ICONEXCLAMATION));
    EXPECT_EQ(box.owner, m_hDlg.load());
    EXPECT_EQ(runner.CallCount(), 0u);

    // The prompt declined: the dialog says so and stays, nothing registered.
    Type(IDC_BACKUP_DESTINATION, m_destination);
    runner.CancelNext();
    m_gui->Answerer().Queue(Answer::Press(IDOK));
    ::PostMessageW(Item(IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return m_gui->Answerer().Shown().size() == 2; }, 10000));
    box = m_gui->Answerer().Shown()[1];
    EXPECT_EQ(box.text, msg::kElevationDeclined);
    EXPECT_EQ(runner.CallCount(), 1u);
    EXPECT_FALSE(m_scheduler.m_bRegistered);
    EXPECT_TRUE(::IsWindow(m_hDlg));

    // Approved: the task runs this program as LocalService with the folders.
    Press(IDOK);
    ASSERT_EQ(runner.CallCount(), 2u);
    EXPECT_NE(runner.Calls()[1].parameters.find(L"register-backup-task"), std::wstring::npos);
    ASSERT_TRUE(m_scheduler.m_bRegistered);
    EXPECT_EQ(m_scheduler.m_task.account, BackupTaskAccount::LocalService);
    int nArgs = 0;
    LPWSTR* pArgs = ::CommandLineToArgvW(BackupTaskCommandLine(m_scheduler.m_task), &nArgs);
    const std::vector<std::wstring> args(pArgs, pArgs + nArgs);
    ::LocalFree(pArgs);
    EXPECT_EQ(args, (std::vector<std::wstring>{testenv::TestProgramDir() + L"\\backupsdialog_tests.exe", L"--backup",
                                               L"--root", m_root, L"--destination", m_destination}));
    EXPECT_EQ(m_scheduler.m_task.wHour, 1);
    EXPECT_EQ(m_scheduler.m_task.wMinute, 45);
    EXPECT_TRUE(grants.Has(m_root, L"S-1-5-19", kBackupAccountRootRights));
    EXPECT_TRUE(grants.Has(m_destination, L"S-1-5-19", kBackupAccountDestinationRights));
    std::wstring stored;
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, BackupKeyPath(), L"Time", stored));
    EXPECT_EQ(stored, L"01:45");

    // Unchanged, OK asks for no administrator again; another time does.
    Open(true);
    Press(IDOK);
    EXPECT_EQ(runner.CallCount(), 2u);
    Open(true);
    Type(IDC_BACKUP_TIME, L"01:50");
    Press(IDOK);
    ASSERT_EQ(runner.CallCount(), 3u);
    EXPECT_EQ(m_scheduler.m_task.wMinute, 50);

    // Off: removed by an elevated run as well.
    Open(true);
    ::SendMessageW(Item(IDC_BACKUP_DAILY), BM_CLICK, 0, 0);
    Press(IDOK);
    ASSERT_EQ(runner.CallCount(), 4u);
    EXPECT_NE(runner.Calls()[3].parameters.find(L"remove-backup-task"), std::wstring::npos);
    EXPECT_FALSE(m_scheduler.m_bRegistered);
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, BackupKeyPath(), L"Time", stored));
    EXPECT_EQ(stored, L"");
    DeleteRegTree(HKEY_LOCAL_MACHINE, BackupKeyPath());
}
