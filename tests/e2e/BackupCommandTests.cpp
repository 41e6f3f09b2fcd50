// The command mode `depotwarden.exe --backup` of the real program with the
// real svnadmin.exe beside it, started by the scheduled task's command line
// (under Wine a registered task never fires): the exit code says how the run
// went, and the record of the run lands in the user's settings.
#include <gtest/gtest.h>

#include <fstream>

#include "RealServer.h"
#include "RealServerFixture.h"
#include "Registry.h"
#include "TestEnvironment.h"
#include "UnixPath.h"
#include "schedule/BackupTask.h"

using namespace testsupport;

class BackupCommandTest : public RealServerTest {
protected:
    void SetUp() override
    {
        RealServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!HaveRealServer()) GTEST_SKIP() << "this build made no svnadmin.exe";
        m_app = MakeApp();
    }

    // Runs the scheduled task's command line as a scheduler would and gives
    // its exit code. The task is registered with the real Task Scheduler;
    // where it gives the definition back whole, its command line is run,
    // else (Wine keeps no command) the one of the XML that was registered.
    DWORD RunBackupCommand()
    {
        const BackupTaskDefinition task =
            MakeBackupTask(m_app->ExePath().c_str(), 2, 0, BackupTaskAccount::CurrentUser);
        CTaskScheduler2 scheduler;
        EXPECT_EQ(scheduler.Register(task), S_OK);
        BackupTaskDefinition registered;
        if (scheduler.Read(registered) != S_OK) {
            EXPECT_TRUE(ParseBackupTaskXml(BackupTaskXml(task), registered));
        }
        scheduler.Remove();
        ChildProcess process = m_app->StartAnother(BackupTaskCommandLine(registered).Str());
        EXPECT_TRUE(process.Running() || process.Id() != 0);
        DWORD dwExitCode = ~0u;
        EXPECT_TRUE(process.WaitForExit(120000, &dwExitCode)) << "the run did not end";
        return dwExitCode;
    }

    void SetBackupFolder(const std::wstring& folder)
    {
        ASSERT_TRUE(WriteRegString(HKEY_CURRENT_USER, BackupKeyPath(), L"Destination", folder));
    }

    std::unique_ptr<ExternalApp> m_app;
    TempFolder m_temp;
};

// Each way a run can go has its own exit code, and the record says the same.
TEST_F(BackupCommandTest, TheExitCodeSaysHowTheRunWent)
{
    const std::wstring root = m_temp.Path() + L"\\repositories";
    const std::wstring emptyRoot = m_temp.Path() + L"\\nothing here";
    const std::wstring backups = m_temp.Path() + L"\\backups of the root";
    RealRepositoryRoot repositories(root);
    ASSERT_TRUE(repositories.Made()) << repositories.Output();
    ASSERT_TRUE(::CreateDirectoryW(emptyRoot.c_str(), nullptr));

    // No root, then no backup folder: nothing can be backed up.
    EXPECT_EQ(RunBackupCommand(), 2u);
    StoreSetting(L"depotwarden", L"RepositoryPath", root);
    EXPECT_EQ(RunBackupCommand(), 2u);
    DWORD dwRecorded = 0;
    EXPECT_TRUE(ReadRegDword(HKEY_CURRENT_USER, BackupKeyPath() + L"\\Last run", L"ExitCode", dwRecorded));
    EXPECT_EQ(dwRecorded, 2u);
    std::wstring problem;
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, BackupKeyPath() + L"\\Last run", L"Problem", problem));
    EXPECT_EQ(problem, L"No backup folder is set.");

    // A root without repositories.
    SetBackupFolder(backups);
    StoreSetting(L"depotwarden", L"RepositoryPath", emptyRoot);
    EXPECT_EQ(RunBackupCommand(), 3u);

    // A good run: the copy holds the repository, and the record says so.
    StoreSetting(L"depotwarden", L"RepositoryPath", root);
    EXPECT_EQ(RunBackupCommand(), 0u);
    EXPECT_EQ(YoungestRevision(backups + L"\\repo"), 0);
    EXPECT_TRUE(ReadRegDword(HKEY_CURRENT_USER, BackupKeyPath() + L"\\Last run\\repo", L"Checked", dwRecorded));
    EXPECT_EQ(dwRecorded, 1u);
    std::wstring log;
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, BackupKeyPath() + L"\\Last run", L"Log", log));
    EXPECT_NE(log.find(L"\\Depotwarden\\backup-"), std::wstring::npos);
    EXPECT_NE(::GetFileAttributesW(log.c_str()), INVALID_FILE_ATTRIBUTES) << UnixPathOf(log);

    // Another run under way.
    {
        HANDLE hLock = ::CreateMutexW(nullptr, TRUE, L"Global\\Depotwarden backup run");
        ASSERT_NE(hLock, nullptr);
        EXPECT_EQ(RunBackupCommand(), 5u);
        ::ReleaseMutex(hLock);
        ::CloseHandle(hLock);
    }

    // A damaged revision in the source: the check of the copy fails.
    {
        std::fstream revision(UnixPathOf(root + L"\\repo\\db\\revs\\0\\0"),
                              std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(revision.good());
        revision.seekp(0);
        revision.write("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 32);
    }
    testenv::RemoveTree(backups + L"\\repo");
    EXPECT_EQ(RunBackupCommand(), 1u);
    std::wstring error;
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, BackupKeyPath() + L"\\Last run\\repo", L"Error", error));
    EXPECT_NE(error.find(L"revision 0 damaged"), std::wstring::npos) << Utf8Of(error);
}
