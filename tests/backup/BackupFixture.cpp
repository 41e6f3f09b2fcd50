/*
 * Gives each backup test a root of its own and runs the real backup on it in the test's process.
 * SetUp fixes the paths that the other methods build on, MakeRepository and Commit fill the root
 * through the Linux shell, and Job turns the paths into what Run hands to RunBackup. Shell
 * commands get Unix paths, the backup gets the Windows form of the same folders.
 */
#include "BackupFixture.h"

#include "LinuxCommand.h"
#include "RealServer.h"
#include "TestEnvironment.h"
#include "UnixPath.h"
#include "backup/ToolRun.h"

namespace backuptest {

namespace {

// A failed ASSERT leaves only this function: the test is marked as failed, but the caller goes on.
void RunLinux(const std::string& command)
{
    const LinuxCommandResult result = RunLinuxCommand(command, 120000);
    ASSERT_EQ(result.exitCode, 0) << command << "\n" << result.out << result.err;
}

std::string FileUrl(const std::wstring& path)
{
    return "file://" + UnixPathOf(path);
}

}  // namespace

ULONGLONG DaysAgo(int nDays)
{
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    const ULONGLONG now = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // FILETIME counts 100-nanosecond units, 10,000,000 a second, so 7 days take off
    // 6,048,000,000,000.
    return now - static_cast<ULONGLONG>(nDays) * 24 * 60 * 60 * 10000000ULL;
}

void BackupFixture::SetUp()
{
    if (!IsRunningUnderWine()) GTEST_SKIP() << "needs the Linux Subversion tools under Wine";
    if (!testsupport::HaveRealServer()) GTEST_SKIP() << "this build made no svnadmin.exe";
    m_dir = testenv::MakeTempDir(L"dw-backup");
    ASSERT_FALSE(m_dir.empty());
    m_root = m_dir + L"\\root";
    m_destination = m_dir + L"\\backup folder";
    m_log = m_dir + L"\\backup.log";
    ASSERT_TRUE(::CreateDirectoryW(m_root.c_str(), nullptr));
}

void BackupFixture::TearDown()
{
    // Also runs after a skipped SetUp, when no folder was made and the name is still empty.
    if (!m_dir.empty()) testenv::RemoveTree(m_dir);
}

void BackupFixture::MakeRepository(const std::wstring& name, int nRevisions)
{
    RunLinux("svnadmin create " + ShellQuote(UnixPathOf(RootPath(name))));
    Commit(name, nRevisions);
}

void BackupFixture::Commit(const std::wstring& name, int nCount)
{
    if (nCount <= 0) return;
    // svnmucc makes one revision per run; one shell runs them all.
    std::string command = "set -e; url=" + ShellQuote(FileUrl(RootPath(name))) + "; for i in";
    // The counter is never reset within a test, so folder names do not repeat: two commits make d1
    // and d2, a later one d3. A second mkdir of the same name would fail, and set -e would end the
    // loop there.
    for (int i = 0; i < nCount; ++i) command += " " + std::to_string(++m_nCommit);
    command += "; do svnmucc -m \"commit $i\" mkdir \"$url/d$i\" >/dev/null; done";
    RunLinux(command);
}

BackupJob BackupFixture::Job() const
{
    BackupJob job;
    job.strRoot = m_root.c_str();
    job.strDestination = m_destination.c_str();
    job.strAdmin = testsupport::RealAdminExe().c_str();
    job.strLogPath = m_log.c_str();
    return job;
}

BackupRunResult BackupFixture::Run(const BackupJob& job)
{
    CSilentBackupProgress progress;
    return RunBackup(job, progress);
}

bool BackupFixture::Verifies(const std::wstring& repository, std::string* pOutput)
{
    CString strArgument;
    if (!ToolArgumentPath(repository.c_str(), strArgument)) return false;
    return testsupport::RunRealAdmin(L"verify -q \"" + strArgument.Str() + L"\"", pOutput) == 0;
}

// The pointer leads into the caller's result and is valid only as long as that is. An unknown name
// fails the test and gives null.
const RepositoryBackup* BackupFixture::Find(const BackupRunResult& result, const std::wstring& name)
{
    for (const RepositoryBackup& repository : result.repositories) {
        if (repository.strName == name.c_str()) return &repository;
    }
    ADD_FAILURE() << "no result for " << UnixPathOf(name);
    return nullptr;
}

}  // namespace backuptest
