// The "Backups" dialog on a GUI thread of its own, driven with window
// messages as a person would: the backup folder and its same-volume warning,
// "Back up now" with the real svnadmin.exe on a repository of 2,000
// revisions while the dialog stays responsive, its cancel, the last run's
// lines, and the schedule handed to the Task Scheduler (a recording one:
// Wine's keeps no trigger, principal or command).
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>

#include "GuiThread.h"
#include "LinuxCommand.h"
#include "FileSeams.h"
#include "RealServer.h"
#include "Registry.h"
#include "TestEnvironment.h"
#include "UnixPath.h"
#include "TestElevationRunners.h"
#include "WindowActions.h"
#include "app/AdministrativeOperations.h"
#include "app/ServiceBackupTask.h"
#include "backupsdialog/BackupsDlg.h"
#include "backupsdialog/BackupsMessages.h"
#include "dialog/Messages.h"
#include "resource.h"
#include "schedule/BackupTask.h"

using namespace testsupport;

namespace {

class CRecordingScheduler : public IBackupTaskScheduler {
public:
    HRESULT Register(const BackupTaskDefinition& task) override
    {
        m_task = task;
        m_bRegistered = true;
        ++m_nRegistrations;
        return S_OK;
    }
    HRESULT Read(BackupTaskDefinition& task) override
    {
        if (!m_bRegistered) return S_FALSE;
        task = m_task;
        return S_OK;
    }
    HRESULT Remove() override
    {
        const bool bWas = m_bRegistered;
        m_bRegistered = false;
        ++m_nRemovals;
        return bWas ? S_OK : S_FALSE;
    }

    BackupTaskDefinition m_task;
    bool m_bRegistered = false;
    int m_nRegistrations = 0;
    int m_nRemovals = 0;
};

class CTestBackupsDlg : public CBackupsDlg {
public:
    CTestBackupsDlg(const CString& strRoot, const CString& strServer, bool bServiceMode, DialogAnswerer& answerer,
                    std::atomic<HWND>& hShown)
        : CBackupsDlg(strRoot, strServer, bServiceMode, nullptr), m_answerer(answerer), m_hShown(hShown)
    {
    }

protected:
    BOOL OnInitDialog() override
    {
        // The dialog under test is driven by the test, not answered.
        m_answerer.IgnoreWindow(m_hWnd);
        const BOOL bResult = CBackupsDlg::OnInitDialog();
        m_hShown = m_hWnd;
        return bResult;
    }

private:
    DialogAnswerer& m_answerer;
    std::atomic<HWND>& m_hShown;
};


// A repository of nRevisions revisions, loaded from a generated dump with
// the Linux svnadmin (quicker than as many commits).
bool MakeRepository(const std::wstring& path, int nRevisions, std::string& output)
{
    const std::string repo = ShellQuote(UnixPathOf(path));
    const std::string command =
        "set -e; svnadmin create " + repo + "; { printf 'SVN-fs-dump-format-version: 2\\n\\n'; "
        "i=1; while [ $i -le " + std::to_string(nRevisions) + " ]; do "
        "printf 'Revision-number: %d\\nProp-content-length: 10\\nContent-length: 10\\n\\nPROPS-END\\n\\n"
        "Node-path: d%d\\nNode-kind: dir\\nNode-action: add\\nProp-content-length: 10\\nContent-length: 10\\n\\n"
        "PROPS-END\\n\\n\\n' $i $i; i=$((i+1)); done; } | svnadmin load -q " + repo;
    const LinuxCommandResult result = RunLinuxCommand(command, 180000);
    output = result.out + result.err;
    return result.exitCode == 0;
}

}  // namespace

class BackupsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!IsRunningUnderWine()) GTEST_SKIP() << "needs the Linux Subversion tools under Wine";
        if (!HaveRealServer()) GTEST_SKIP() << "this build made no svnadmin.exe";
        DeleteRegTree(HKEY_CURRENT_USER, BackupKeyPath());
        m_dir = testenv::MakeTempDir(L"dw-backupdlg");
        m_root = m_dir + L"\\root";
        m_destination = m_dir + L"\\copies";
        ASSERT_TRUE(::CreateDirectoryW(m_root.c_str(), nullptr));
        SetBackupTaskScheduler(&m_scheduler);
    }
    void TearDown() override
    {
        CloseIfOpen();
        SetBackupTaskScheduler(nullptr);
        DeleteRegTree(HKEY_CURRENT_USER, BackupKeyPath());
        if (!m_dir.empty()) testenv::RemoveTree(m_dir);
    }

    void Open(bool bServiceMode = false)
    {
        m_hDlg = nullptr;
        m_gui.reset(new GuiThread);
        m_gui->Start([this, bServiceMode] {
            CTestBackupsDlg dlg(m_root.c_str(), RealServerExe().c_str(), bServiceMode, m_gui->Answerer(), m_hDlg);
            dlg.DoModal();
        });
        ASSERT_TRUE(WaitUntil([&] { return m_hDlg.load() != nullptr && ::IsWindowVisible(m_hDlg); }, 10000));
    }
    void CloseIfOpen()
    {
        if (!m_gui) return;
        if (::IsWindow(m_hDlg)) ::PostMessageW(m_hDlg, WM_COMMAND, IDCANCEL, 0);
        EXPECT_TRUE(m_gui->Join(60000));
        m_gui.reset();
    }
    // Ends with the button and waits for the dialog's end.
    void Press(int nId)
    {
        ::PostMessageW(Item(nId), BM_CLICK, 0, 0);
        ASSERT_TRUE(m_gui->Join(30000)) << "the dialog stays";
        m_gui.reset();
    }

    HWND Item(int nId) const { return ::GetDlgItem(m_hDlg, nId); }
    std::wstring Text(int nId) const { return WindowText(Item(nId)); }
    void Type(int nId, const std::wstring& text)
    {
        ::SendMessageW(Item(nId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    std::vector<std::wstring> ResultLines() const
    {
        std::vector<std::wstring> lines;
        const int nCount = static_cast<int>(::SendMessageW(Item(IDC_BACKUP_RESULTS), LB_GETCOUNT, 0, 0));
        for (int i = 0; i < nCount; ++i) {
            wchar_t szLine[1024] = {};
            ::SendMessageW(Item(IDC_BACKUP_RESULTS), LB_GETTEXT, i, reinterpret_cast<LPARAM>(szLine));
            lines.push_back(szLine);
        }
        return lines;
    }

    std::wstring m_dir, m_root, m_destination;
    CRecordingScheduler m_scheduler;
    std::unique_ptr<GuiThread> m_gui;
    std::atomic<HWND> m_hDlg{nullptr};
};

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
    EXPECT_EQ(std::wstring(pArgs[0]), testenv::TestProgramDir() + L"\\dialog_tests.exe");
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
    EXPECT_EQ(args, (std::vector<std::wstring>{testenv::TestProgramDir() + L"\\dialog_tests.exe", L"--backup",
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
