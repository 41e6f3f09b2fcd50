// A run with nothing new: a copy whose repository and copy are as the last
// run left them is not copied again and is recorded as such; whatever changed
// in the repository, even without a new revision, is copied.
#include <fstream>
#include <functional>
#include <sstream>

#include "BackupFixture.h"
#include "LinuxCommand.h"
#include "RealServer.h"
#include "Registry.h"
#include "UnixPath.h"
#include "backup/BackupEventLog.h"
#include "backup/BackupRecord.h"

using namespace backuptest;

namespace {

std::string ReadFile(const std::wstring& path)
{
    std::ifstream in(UnixPathOf(path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::wstring& path, const std::string& text)
{
    std::ofstream out(UnixPathOf(path), std::ios::binary);
    out << text;
}

FILETIME LastWriteTime(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

void SetLastWriteTime(const std::wstring& path, const FILETIME& ft)
{
    HANDLE hFile = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(::SetFileTime(hFile, nullptr, nullptr, &ft));
    ::CloseHandle(hFile);
}

bool operator==(const FILETIME& a, const FILETIME& b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

std::string LinuxOutput(const std::string& command)
{
    const LinuxCommandResult result = RunLinuxCommand(command, 60000);
    EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.err;
    return result.out;
}

}  // namespace

// Each run's record goes through the registry as the command mode's does:
// the job of the next run takes the copies and whole checks it kept.
class BackupNothingNewTest : public BackupFixture {
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        if (IsSkipped()) return;
        m_keyPath = L"Software\\Depotwarden tests\\nothing new " + std::to_wstring(::GetCurrentProcessId());
        ASSERT_EQ(m_section.Create(HKEY_CURRENT_USER, m_keyPath.c_str(), KEY_READ | KEY_WRITE), ERROR_SUCCESS);
    }
    void TearDown() override
    {
        m_section.Close();
        if (!m_keyPath.empty()) testsupport::DeleteRegTree(HKEY_CURRENT_USER, m_keyPath);
        BackupFixture::TearDown();
    }

    // A run with the record of the runs before it, then recorded.
    BackupRunResult RecordedRun(ULONGLONG nFullCheckOverride = 0)
    {
        BackupJob job = Job();
        job.lastCopyRecord = LoadCopyRecords(m_section);
        job.lastFullCheck = LoadFullChecks(m_section);
        if (nFullCheckOverride) job.lastFullCheck[FullCheckKey(L"project")] = nFullCheckOverride;
        const BackupRunResult result = Run(job);
        EXPECT_TRUE(SaveBackupRecord(m_section, result, DaysAgo(0)));
        return result;
    }

    std::wstring m_keyPath;
    CRegKey m_section;
};

// Nothing new: no svnadmin run, the copy untouched, "nothing new" with the
// revision in the result, the log, the record and the event's text; the
// whole check still comes when it is due; a new commit is copied and checked.
TEST_F(BackupNothingNewTest, AnUnchangedCopyIsNotCopiedAgainAndANewCommitIs)
{
    MakeRepository(L"project", 2);
    BackupRunResult result = RecordedRun();
    ASSERT_EQ(result.FailedCount(), 0);
    EXPECT_FALSE(result.repositories[0].bNothingNew);
    const FILETIME copied = LastWriteTime(CopyPath(L"project") + L"\\db\\current");

    result = RecordedRun();
    ASSERT_EQ(result.repositories.size(), 1u);
    const RepositoryBackup& same = result.repositories[0];
    EXPECT_EQ(same.outcome, BackupOutcome::Succeeded) << Utf8Of(same.strError.Str());
    EXPECT_TRUE(same.bNothingNew);
    EXPECT_EQ(same.nYoungestBefore, 2);
    EXPECT_EQ(same.nYoungest, 2);
    EXPECT_EQ(same.RevisionsCopied(), 0);
    EXPECT_FALSE(same.bFullCheck);
    std::string log = ReadFile(m_log);
    EXPECT_NE(log.find("nothing new: revision 2,"), std::string::npos) << log;
    EXPECT_EQ(log.find("svnadmin"), std::string::npos) << log;
    EXPECT_TRUE(LastWriteTime(CopyPath(L"project") + L"\\db\\current") == copied);
    const BackupRecord record = LoadBackupRecord(m_section);
    ASSERT_EQ(record.repositories.size(), 1u);
    EXPECT_TRUE(record.repositories[0].bNothingNew);
    EXPECT_EQ(record.repositories[0].nYoungest, 2);
    EXPECT_NE(BackupEventOf(result).strText.Find(L"project: revision 2, nothing new"), -1);

    // A week after the last whole check, the unchanged copy is checked whole.
    result = RecordedRun(DaysAgo(7));
    EXPECT_TRUE(result.repositories[0].bNothingNew);
    EXPECT_TRUE(result.repositories[0].bFullCheck);
    log = ReadFile(m_log);
    EXPECT_EQ(log.find("hotcopy"), std::string::npos) << log;
    EXPECT_NE(log.find("verify -q \""), std::string::npos) << log;

    Commit(L"project", 1);
    result = RecordedRun();
    const RepositoryBackup& next = result.repositories[0];
    EXPECT_EQ(next.outcome, BackupOutcome::Succeeded) << Utf8Of(next.strError.Str());
    EXPECT_FALSE(next.bNothingNew);
    EXPECT_EQ(next.nYoungestBefore, 2);
    EXPECT_EQ(next.nYoungest, 3);
    EXPECT_TRUE(next.bChecked);
    EXPECT_NE(ReadFile(m_log).find("verify -q -r 3:3 "), std::string::npos);
    EXPECT_EQ(testsupport::YoungestRevision(CopyPath(L"project")), 3);
    EXPECT_FALSE(LoadBackupRecord(m_section).repositories[0].bNothingNew);
}

// What changes without a new revision, in the repository or in its copy,
// makes the run copy again; a change in the repository reaches the copy.
TEST_F(BackupNothingNewTest, AChangeWithoutANewRevisionIsCopied)
{
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<void()> reachedTheCopy;
    };
    MakeRepository(L"project", 2);
    const std::string source = ShellQuote(UnixPathOf(RootPath(L"project")));
    LinuxOutput("svnmucc -m 'a file' put /dev/null " + ShellQuote("file://" + UnixPathOf(RootPath(L"project"))) +
                "/file");
    ASSERT_EQ(RecordedRun().FailedCount(), 0);
    const std::string copy = ShellQuote(UnixPathOf(CopyPath(L"project")));
    const Case cases[] = {
        {"a revision property",
         [&] {
             LinuxOutput("printf 'a better message' > /tmp/dw-log-$$ && svnadmin setrevprop " + source +
                         " -r 1 svn:log /tmp/dw-log-$$; rc=$?; rm -f /tmp/dw-log-$$; exit $rc");
         },
         [&] { EXPECT_EQ(LinuxOutput("svnlook log -r 1 " + copy), "a better message\n"); }},
        {"a hook",
         [&] { WriteFile(RootPath(L"project") + L"\\hooks\\post-commit.bat", "@exit 0\r\n"); },
         [&] { EXPECT_EQ(ReadFile(CopyPath(L"project") + L"\\hooks\\post-commit.bat"), "@exit 0\r\n"); }},
        {"a lock",
         [&] {
             LinuxOutput("svnadmin lock " + source + " file somebody /dev/null");
         },
         [&] { EXPECT_NE(LinuxOutput("svnlook lock " + copy + " file").find("Owner: somebody"), std::string::npos); }},
        {"the copy written again by someone else",
         [&] {
             const std::wstring current = CopyPath(L"project") + L"\\db\\current";
             WriteFile(current, ReadFile(current));
         },
         [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(RecordedRun().repositories[0].bNothingNew);
        c.change();
        const BackupRunResult result = RecordedRun();
        ASSERT_EQ(result.repositories.size(), 1u);
        EXPECT_EQ(result.repositories[0].outcome, BackupOutcome::Succeeded)
            << Utf8Of(result.repositories[0].strError.Str());
        EXPECT_FALSE(result.repositories[0].bNothingNew);
        EXPECT_NE(ReadFile(m_log).find("hotcopy --incremental"), std::string::npos);
        c.reachedTheCopy();
    }
}

// A repository whose copy failed keeps no record: the next run copies it
// again, even when nothing in the repository changed since.
TEST_F(BackupNothingNewTest, AFailedCopyIsCopiedAgainNextTime)
{
    MakeRepository(L"project", 2);
    ASSERT_EQ(RecordedRun().FailedCount(), 0);
    BackupRunResult result;
    {
        // The whole check is due, and the copy's revision 2 is damaged in a
        // way that leaves its size and time as they were.
        const std::wstring revision = CopyPath(L"project") + L"\\db\\revs\\0\\2";
        const FILETIME written = LastWriteTime(revision);
        const std::string kept = ReadFile(revision);
        std::string damaged = kept;
        damaged.replace(10, 12, "xxxxxxxxxxxx");
        WriteFile(revision, damaged);
        SetLastWriteTime(revision, written);
        result = RecordedRun(DaysAgo(7));
        EXPECT_TRUE(result.repositories[0].bNothingNew);
        EXPECT_EQ(result.repositories[0].outcome, BackupOutcome::Failed);
        EXPECT_EQ(result.repositories[0].nDamagedRevision, 2);
        WriteFile(revision, kept);
    }
    EXPECT_TRUE(LoadCopyRecords(m_section).empty());
    result = RecordedRun();
    EXPECT_EQ(result.repositories[0].outcome, BackupOutcome::Succeeded)
        << Utf8Of(result.repositories[0].strError.Str());
    EXPECT_FALSE(result.repositories[0].bNothingNew);
}
