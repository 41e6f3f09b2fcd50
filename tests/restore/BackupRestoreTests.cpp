// Restoring a repository from its copy with the real svnadmin.exe: the
// damaged one is moved aside, never deleted, the copy comes in and passes
// its check, and the real svnserve.exe serves it to the Linux client at the
// copy's last revision.
#include "BackupFixture.h"
#include "ChildProcess.h"
#include "LinuxCommand.h"
#include "RealServer.h"
#include "ServerTestSupport.h"
#include "UnixPath.h"
#include "backup/BackupFolders.h"
#include "restore/BackupRestore.h"
#include "backup/ToolRun.h"

#include <fstream>

using namespace backuptest;
using testsupport::ChildProcess;

class BackupRestoreTest : public BackupFixture {};

TEST_F(BackupRestoreTest, TheRestoredRepositoryIsServedAtItsLastRevision)
{
    const std::wstring name = L"Gr\u00fc\u00dfe project";
    MakeRepository(name, 4);
    ASSERT_EQ(Run().FailedCount(), 0);
    // Damage after the backup.
    {
        std::ofstream current(UnixPathOf(RootPath(name) + L"\\db\\current"), std::ios::trunc);
        current << "garbage\n";
    }
    RestoreJob job;
    job.strRoot = m_root.c_str();
    job.strDestination = m_destination.c_str();
    job.strName = name.c_str();
    job.strAdmin = testsupport::RealAdminExe().c_str();
    CSilentBackupProgress progress;
    const RestoreResult result = RestoreRepository(job, progress);
    ASSERT_TRUE(result.bRestored) << Utf8Of(result.strError.Str());
    EXPECT_EQ(result.nYoungest, 4);
    // The damaged one is kept beside it.
    ASSERT_FALSE(result.strMovedAside.IsEmpty());
    EXPECT_EQ(result.strMovedAside.Left(static_cast<int>(RootPath(name).size()) + 9),
              CString((RootPath(name) + L".damaged-").c_str()));
    EXPECT_EQ(KindOfPath(result.strMovedAside), PathKind::Folder);
    EXPECT_TRUE(Verifies(RootPath(name)));

    // Served by the real server and checked out at revision 4.
    const unsigned nPort = servertest::FreeLoopbackPort();
    CString strRoot;
    ASSERT_TRUE(ToolArgumentPath(m_root.c_str(), strRoot));
    ChildProcess server;
    ASSERT_TRUE(server.Start(L"\"" + testsupport::RealServerExe() + L"\" -d -r \"" + strRoot.Str() +
                                 L"\" --listen-host 127.0.0.1 --listen-port " + std::to_wstring(nPort),
                             m_dir));
    ASSERT_TRUE(server.Started());
    const DWORD dwStart = ::GetTickCount();
    while (testsupport::ReadGreeting(nPort, 1000).empty() && ::GetTickCount() - dwStart < 20000) ::Sleep(100);
    ASSERT_FALSE(testsupport::ReadGreeting(nPort, 5000).empty()) << "the server does not greet";
    const std::string checkout = UnixPathOf(m_dir) + "/wc";
    const LinuxCommandResult co = RunLinuxCommand(
        "svn checkout -q --non-interactive " + ShellQuote("svn://127.0.0.1:" + std::to_string(nPort) + "/" +
                                                           Utf8Of(name)) +
            " " + ShellQuote(checkout) + " && svn info --show-item revision " + ShellQuote(checkout),
        60000);
    server.Kill();
    EXPECT_EQ(co.exitCode, 0) << co.out << co.err;
    EXPECT_EQ(co.out, "4\n");
}

// A copy that is not there changes nothing in the root.
TEST_F(BackupRestoreTest, WithoutACopyTheRootStaysAsItIs)
{
    MakeRepository(L"project", 1);
    RestoreJob job;
    job.strRoot = m_root.c_str();
    job.strDestination = m_destination.c_str();
    job.strName = L"project";
    job.strAdmin = testsupport::RealAdminExe().c_str();
    CSilentBackupProgress progress;
    const RestoreResult result = RestoreRepository(job, progress);
    EXPECT_FALSE(result.bRestored);
    EXPECT_NE(result.strError.Find(L"holds no copy"), -1) << Utf8Of(result.strError.Str());
    EXPECT_TRUE(result.strMovedAside.IsEmpty());
    EXPECT_EQ(testsupport::YoungestRevision(RootPath(L"project")), 1);
}
