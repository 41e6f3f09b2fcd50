// One backup run with the real svnadmin.exe: first and incremental copies,
// their checks, damage in a source, destinations that cannot be written,
// cancelling, and names with spaces and letters outside ASCII.
#include <fstream>
#include <sstream>

#include "BackupFixture.h"
#include "LinuxCommand.h"
#include "RealServer.h"
#include "UnixPath.h"
#include "backup/BackupEventLog.h"
#include "backup/BackupFolders.h"

using namespace backuptest;

namespace {

// Names a person may give a repository: blanks, Latin letters the ANSI code
// page has, Cyrillic ones it lacks (svnadmin then gets the short name).
const std::wstring kNames[] = {L"plain", L"with spaces", L"Gr\u00fc\u00dfe", L"\u041f\u0440\u043e\u0435\u043a\u0442"};

std::string ReadUtf8File(const std::wstring& path)
{
    std::ifstream in(UnixPathOf(path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

class BackupRunTest : public BackupFixture {};

// The first run copies every repository, checks each copy whole, leaves no
// copy in the making behind and logs every repository.
TEST_F(BackupRunTest, FirstRunCopiesAndChecksEveryRepository)
{
    for (const std::wstring& name : kNames) MakeRepository(name, 2);
    const BackupRunResult result = Run();
    ASSERT_EQ(result.problem, BackupRunProblem::None) << Utf8Of(result.strProblem.Str());
    ASSERT_EQ(result.repositories.size(), 4u);
    EXPECT_EQ(ExitCodeOf(result), kBackupExitSucceeded);
    const std::string log = ReadUtf8File(m_log);
    for (const std::wstring& name : kNames) {
        SCOPED_TRACE(Utf8Of(name));
        const RepositoryBackup* pCopy = Find(result, name);
        ASSERT_NE(pCopy, nullptr);
        EXPECT_EQ(pCopy->outcome, BackupOutcome::Succeeded) << Utf8Of(pCopy->strError.Str());
        EXPECT_EQ(pCopy->nYoungestBefore, -1);
        EXPECT_EQ(pCopy->nYoungest, 2);
        EXPECT_EQ(pCopy->RevisionsCopied(), 3);  // revision 0 included
        EXPECT_TRUE(pCopy->bChecked);
        EXPECT_TRUE(pCopy->bFullCheck);
        EXPECT_EQ(testsupport::YoungestRevision(CopyPath(name)), 2);
        EXPECT_NE(log.find("Repository " + Utf8Of(name)), std::string::npos) << log;
    }
    EXPECT_FALSE(Exists(m_destination + L"\\" + kIncompleteCopiesFolder));
    EXPECT_EQ(result.strLogPath.Str(), m_log);
}

// A repository in a folder of the root is copied to the same place below the
// backup folder, first and incremental runs alike.
TEST_F(BackupRunTest, ARepositoryInAFolderOfTheRootIsCopiedToTheSamePlace)
{
    ASSERT_TRUE(::CreateDirectoryW(RootPath(L"team").c_str(), nullptr));
    MakeRepository(L"team\\project", 2);
    BackupRunResult result = Run();
    ASSERT_EQ(result.problem, BackupRunProblem::None) << Utf8Of(result.strProblem.Str());
    ASSERT_EQ(result.repositories.size(), 1u);
    EXPECT_EQ(result.repositories[0].outcome, BackupOutcome::Succeeded) << Utf8Of(result.repositories[0].strError.Str());
    EXPECT_EQ(testsupport::YoungestRevision(CopyPath(L"team\\project")), 2);
    EXPECT_FALSE(Exists(m_destination + L"\\" + kIncompleteCopiesFolder));

    Commit(L"team\\project", 1);
    result = Run();
    ASSERT_EQ(result.repositories.size(), 1u);
    EXPECT_EQ(result.repositories[0].outcome, BackupOutcome::Succeeded) << Utf8Of(result.repositories[0].strError.Str());
    EXPECT_EQ(testsupport::YoungestRevision(CopyPath(L"team\\project")), 3);
}

// Later runs copy only what is new and check the new revisions; the whole
// copy again once its last whole check is a week old.
TEST_F(BackupRunTest, AnIncrementalRunHoldsTheNewCommits)
{
    MakeRepository(L"with spaces", 2);
    ASSERT_EQ(Run().FailedCount(), 0);

    Commit(L"with spaces", 3);
    BackupJob job = Job();
    job.lastFullCheck[FullCheckKey(L"With Spaces")] = DaysAgo(1);
    BackupRunResult result = Run(job);
    ASSERT_EQ(result.repositories.size(), 1u);
    const RepositoryBackup& copy = result.repositories[0];
    EXPECT_EQ(copy.outcome, BackupOutcome::Succeeded) << Utf8Of(copy.strError.Str());
    EXPECT_EQ(copy.nYoungestBefore, 2);
    EXPECT_EQ(copy.nYoungest, 5);
    EXPECT_EQ(copy.RevisionsCopied(), 3);
    EXPECT_TRUE(copy.bChecked);
    EXPECT_FALSE(copy.bFullCheck);
    EXPECT_EQ(testsupport::YoungestRevision(CopyPath(L"with spaces")), 5);
    EXPECT_NE(ReadUtf8File(m_log).find("verify -q -r 3:5 "), std::string::npos);

    // Nothing new: nothing to check, and still a success.
    result = Run(job);
    EXPECT_EQ(result.repositories[0].outcome, BackupOutcome::Succeeded);
    EXPECT_EQ(result.repositories[0].RevisionsCopied(), 0);
    EXPECT_TRUE(result.repositories[0].bChecked);
    EXPECT_FALSE(result.repositories[0].bFullCheck);

    job.lastFullCheck[FullCheckKey(L"with spaces")] = DaysAgo(7);
    result = Run(job);
    EXPECT_TRUE(result.repositories[0].bFullCheck);
}

// A client commits in a loop while the run copies: the copy passes the
// check, and a later run catches up.
TEST_F(BackupRunTest, ACopyMadeWhileClientsCommitPassesTheCheck)
{
    MakeRepository(L"busy", 5);
    LinuxProcess committer;
    ASSERT_TRUE(committer.Start("url=" + ShellQuote("file://" + UnixPathOf(RootPath(L"busy"))) +
                                "; for i in $(seq 1 150); do svnmucc -m loop mkdir \"$url/loop$i\" >/dev/null "
                                "|| exit 1; done"));
    int nRunsDuringCommits = 0;
    while (committer.IsRunning()) {
        const BackupRunResult result = Run();
        ASSERT_EQ(result.repositories.size(), 1u);
        EXPECT_EQ(result.repositories[0].outcome, BackupOutcome::Succeeded)
            << Utf8Of(result.repositories[0].strError.Str());
        std::string output;
        EXPECT_TRUE(Verifies(CopyPath(L"busy"), &output)) << output;
        ++nRunsDuringCommits;
    }
    EXPECT_GE(nRunsDuringCommits, 2);
    ASSERT_TRUE(committer.WaitForExit(120000));
    EXPECT_EQ(committer.ExitCode(), 0);
    EXPECT_EQ(Run().repositories[0].outcome, BackupOutcome::Succeeded);
    EXPECT_EQ(testsupport::YoungestRevision(CopyPath(L"busy")), 155);
}

// Damage in a source's revision file reaches the copy and its check, which
// names the repository and the revision; the other repositories are copied.
TEST_F(BackupRunTest, ADamagedRevisionIsReportedWithItsRepositoryAndRevision)
{
    MakeRepository(L"sound", 3);
    MakeRepository(L"damaged one", 3);
    {
        std::fstream revision(UnixPathOf(RootPath(L"damaged one") + L"\\db\\revs\\0\\2"),
                              std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(revision.good());
        revision.seekp(10);
        revision.write("xxxxxxxxxxxxxxxxxxxxxxxx", 24);
    }
    const BackupRunResult result = Run();
    EXPECT_EQ(ExitCodeOf(result), kBackupExitSomeFailed);
    EXPECT_EQ(result.FailedCount(), 1);
    const RepositoryBackup* pDamaged = Find(result, L"damaged one");
    ASSERT_NE(pDamaged, nullptr);
    EXPECT_EQ(pDamaged->outcome, BackupOutcome::Failed);
    EXPECT_EQ(pDamaged->nDamagedRevision, 2);
    EXPECT_FALSE(pDamaged->bChecked);
    EXPECT_NE(pDamaged->strError.Find(L"revision 2 damaged"), -1) << Utf8Of(pDamaged->strError.Str());
    EXPECT_NE(pDamaged->strError.Find(L"E160004"), -1) << Utf8Of(pDamaged->strError.Str());
    EXPECT_EQ(Find(result, L"sound")->outcome, BackupOutcome::Succeeded);
}

// What stands where a copy or the backup folder should be is reported and
// left alone; so is a repository's previous copy when the new one fails.
TEST_F(BackupRunTest, WhatCannotBeWrittenIsReportedAndThePreviousCopyKept)
{
    MakeRepository(L"kept", 2);
    MakeRepository(L"blocked", 1);
    ASSERT_TRUE(::CreateDirectoryW(m_destination.c_str(), nullptr));
    {
        std::ofstream file(UnixPathOf(CopyPath(L"blocked")));
        file << "not a copy";
    }
    BackupRunResult result = Run();
    const RepositoryBackup* pBlocked = Find(result, L"blocked");
    ASSERT_NE(pBlocked, nullptr);
    EXPECT_EQ(pBlocked->outcome, BackupOutcome::Failed);
    EXPECT_NE(pBlocked->strError.Find(L"is in the way"), -1) << Utf8Of(pBlocked->strError.Str());
    EXPECT_EQ(ReadUtf8File(CopyPath(L"blocked")), "not a copy");
    EXPECT_EQ(Find(result, L"kept")->outcome, BackupOutcome::Succeeded);

    // A folder of other things where the copy should be.
    ASSERT_TRUE(::DeleteFileW(CopyPath(L"blocked").c_str()));
    ASSERT_TRUE(::CreateDirectoryW(CopyPath(L"blocked").c_str(), nullptr));
    result = Run();
    EXPECT_NE(Find(result, L"blocked")->strError.Find(L"something other than a copy"), -1);

    // A backup folder that is a file stops the run before anything is done.
    BackupJob job = Job();
    job.strDestination = CopyPath(L"blocked").c_str();
    ASSERT_TRUE(::RemoveDirectoryW(job.strDestination));
    {
        std::ofstream file(UnixPathOf(CopyPath(L"blocked")));
        file << "a file";
    }
    result = Run(job);
    EXPECT_EQ(result.problem, BackupRunProblem::Destination);
    EXPECT_NE(result.strProblem.Find(L"is a file, not a folder"), -1) << Utf8Of(result.strProblem.Str());
    EXPECT_EQ(ExitCodeOf(result), kBackupExitNotStarted);

    // A read-only backup folder (root writes through permission bits under
    // Wine, so a read-only bind mount stands for it): the new revisions
    // cannot be copied, and the copy stays whole at its revision.
    Commit(L"kept", 2);
    const std::string mountPoint = ShellQuote(UnixPathOf(m_destination));
    const LinuxCommandResult mounted = RunLinuxCommand(
        "mount --bind " + mountPoint + " " + mountPoint + " && mount -o remount,ro,bind " + mountPoint, 30000);
    if (mounted.exitCode != 0) GTEST_SKIP() << "no read-only bind mount here: " << mounted.err;
    result = Run();
    RunLinuxCommand("umount " + mountPoint, 30000);
    EXPECT_EQ(result.problem, BackupRunProblem::Destination);
    EXPECT_NE(result.strProblem.Find(L"Nothing can be written"), -1) << Utf8Of(result.strProblem.Str());
    EXPECT_EQ(testsupport::YoungestRevision(CopyPath(L"kept")), 2);
    std::string output;
    EXPECT_TRUE(Verifies(CopyPath(L"kept"), &output)) << output;
}

// A copy that svnadmin cannot finish (the tool fails part-way) leaves the
// previous copy at its revision, whole.
TEST_F(BackupRunTest, AFailedIncrementalCopyLeavesThePreviousCopyWhole)
{
    MakeRepository(L"project", 2);
    ASSERT_EQ(Run().FailedCount(), 0);
    Commit(L"project", 2);
    // A revision file the tool cannot read stops the copy part-way.
    const std::wstring revision = RootPath(L"project") + L"\\db\\revs\\0\\4";
    ASSERT_TRUE(::MoveFileW(revision.c_str(), (revision + L".away").c_str()));
    const BackupRunResult result = Run();
    ASSERT_TRUE(::MoveFileW((revision + L".away").c_str(), revision.c_str()));
    ASSERT_EQ(result.repositories.size(), 1u);
    EXPECT_EQ(result.repositories[0].outcome, BackupOutcome::Failed);
    EXPECT_NE(result.repositories[0].strError.Find(L"The copy failed: svnadmin: E"), -1)
        << Utf8Of(result.repositories[0].strError.Str());
    EXPECT_LE(testsupport::YoungestRevision(CopyPath(L"project")), 3);
    std::string output;
    EXPECT_TRUE(Verifies(CopyPath(L"project"), &output)) << output;
    // Once the source is whole again, the next run catches up.
    EXPECT_EQ(Run().repositories[0].outcome, BackupOutcome::Succeeded);
    EXPECT_EQ(testsupport::YoungestRevision(CopyPath(L"project")), 4);
}

// Refusals before anything is done, each with its exit code.
TEST_F(BackupRunTest, ARunThatCannotStartSaysWhy)
{
    struct Case {
        const char* what;
        std::wstring root, destination, admin;
        BackupRunProblem problem;
        BackupExitCode exitCode;
    };
    MakeRepository(L"project", 1);
    const std::wstring admin = testsupport::RealAdminExe();
    const std::wstring empty = m_dir + L"\\empty root";
    ASSERT_TRUE(::CreateDirectoryW(empty.c_str(), nullptr));
    const Case cases[] = {
        {"no tool", m_root, m_destination, m_dir + L"\\svnadmin.exe", BackupRunProblem::NoTool, kBackupExitNotStarted},
        {"no root", L"", m_destination, admin, BackupRunProblem::NoRoot, kBackupExitNotStarted},
        {"missing root", m_dir + L"\\gone", m_destination, admin, BackupRunProblem::NoRoot, kBackupExitNotStarted},
        {"no destination", m_root, L"", admin, BackupRunProblem::NoDestination, kBackupExitNotStarted},
        {"inside the root", m_root, m_root + L"\\copies", admin, BackupRunProblem::Destination,
         kBackupExitNotStarted},
        {"around the root", m_root, m_dir, admin, BackupRunProblem::Destination, kBackupExitNotStarted},
        {"the root itself", m_root, m_root + L"\\", admin, BackupRunProblem::Destination, kBackupExitNotStarted},
        {"no repositories", empty, m_destination, admin, BackupRunProblem::NoRepositories, kBackupExitNothingToDo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackupJob job = Job();
        job.strRoot = c.root.c_str();
        job.strDestination = c.destination.c_str();
        job.strAdmin = c.admin.c_str();
        const BackupRunResult result = Run(job);
        EXPECT_EQ(result.problem, c.problem);
        EXPECT_FALSE(result.strProblem.IsEmpty());
        EXPECT_TRUE(result.repositories.empty());
        EXPECT_EQ(ExitCodeOf(result), c.exitCode);
        EXPECT_FALSE(Exists(m_root + L"\\copies"));
    }
}

namespace {

// Cancels when the named repository's copy begins, and records what it is told.
class CCancellingProgress : public IBackupProgress {
public:
    explicit CCancellingProgress(const std::wstring& name) : m_name(name) {}
    void RepositoryStarted(int, int nCount, const CString& strName) override
    {
        m_nCount = nCount;
        m_started.push_back(strName.Str());
    }
    void StepStarted(const CString& strName, BackupStep step) override
    {
        if (step == BackupStep::Copying && strName.Str() == m_name) m_bCancel = true;
    }
    void RepositoryFinished(const RepositoryBackup& result) override { m_finished.push_back(result.strName.Str()); }
    bool CancelRequested() override { return m_bCancel; }

    std::wstring m_name;
    bool m_bCancel = false;
    int m_nCount = 0;
    std::vector<std::wstring> m_started, m_finished;
};

}  // namespace

// Cancelling ends the tool; the repositories done stay done, the one begun
// leaves nothing behind, and the rest are reported cancelled.
TEST_F(BackupRunTest, CancellingStopsTheRunAndLeavesNoPartialCopy)
{
    for (const wchar_t* name : {L"a", L"b", L"c"}) MakeRepository(name, 1);
    CCancellingProgress progress(L"b");
    const BackupRunResult result = RunBackup(Job(), progress);
    EXPECT_TRUE(result.bCancelled);
    EXPECT_EQ(ExitCodeOf(result), kBackupExitCancelled);
    EXPECT_EQ(progress.m_nCount, 3);
    EXPECT_EQ(progress.m_started, (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(progress.m_finished, (std::vector<std::wstring>{L"a", L"b", L"c"}));
    ASSERT_EQ(result.repositories.size(), 3u);
    EXPECT_EQ(result.repositories[0].outcome, BackupOutcome::Succeeded);
    EXPECT_EQ(result.repositories[1].outcome, BackupOutcome::Cancelled);
    EXPECT_EQ(result.repositories[2].outcome, BackupOutcome::Cancelled);
    EXPECT_FALSE(Exists(CopyPath(L"b")));
    EXPECT_FALSE(Exists(CopyPath(L"c")));
    EXPECT_FALSE(Exists(m_destination + L"\\" + kIncompleteCopiesFolder));
}

// Where svnadmin verify names the damage.
TEST(DamagedRevisionTest, FromTheToolsOutput)
{
    struct Case {
        const wchar_t* output;
        long revision;
    };
    const Case cases[] = {
        {L"* Verified revision 1.\n* Error verifying revision 7.\nsvnadmin: E160004: ...", 7},
        {L"* Error verifying repository metadata.\nsvnadmin: E160004: Checksum mismatch in item at offset 0 of "
         L"length 59 bytes in file Z:\\tmp\\r/db/revs/0/12",
         12},
        {L"svnadmin: E160004: Corrupt representation in D:\\r\\db\\revs\\3\\3041", 3041},
        {L"svnadmin: E160004: Corrupt node-revision '0.0.r3/0' in db/revs/0.pack/pack", -1},
        {L"svnadmin: E000002: Can't open file", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DamagedRevisionInOutput(c.output), c.revision) << Utf8Of(c.output);
    }
}

// The event log entry: its kind by how the run went, and every repository's
// line with the reason of a failure.
TEST(BackupEventTest, TheEntrySaysWhatHappenedToEachRepository)
{
    BackupRunResult result;
    RepositoryBackup good;
    good.strName = L"good";
    good.outcome = BackupOutcome::Succeeded;
    good.nYoungestBefore = 4;
    good.nYoungest = 7;
    good.bChecked = true;
    result.repositories.push_back(good);
    BackupEvent event = BackupEventOf(result);
    EXPECT_EQ(event.wType, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(event.dwId, static_cast<DWORD>(kBackupEventSucceeded));
    EXPECT_NE(event.strText.Find(L"good: revision 7, 3 new, checked"), -1) << Utf8Of(event.strText.Str());

    RepositoryBackup bad;
    bad.strName = L"bad one";
    bad.strError = L"The check found revision 2 damaged.";
    result.repositories.push_back(bad);
    event = BackupEventOf(result);
    EXPECT_EQ(event.wType, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(event.dwId, static_cast<DWORD>(kBackupEventFailed));
    EXPECT_NE(event.strText.Find(L"bad one: FAILED: The check found revision 2 damaged."), -1);

    BackupRunResult refused;
    refused.problem = BackupRunProblem::Destination;
    refused.strProblem = L"The backup folder X is a file, not a folder.";
    event = BackupEventOf(refused);
    EXPECT_EQ(event.wType, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(event.strText, L"The backup did not run: The backup folder X is a file, not a folder.");
}

// The event source's messages are in the program's resources (the test
// program links the same ones): each entry shows its text as it is.
TEST(BackupEventTest, TheMessageTableShowsTheEntrysText)
{
    for (DWORD dwId : {kBackupEventSucceeded, kBackupEventFailed, kBackupEventCancelled}) {
        DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(L"repository: FAILED: a reason")};
        wchar_t szText[256] = {};
        const DWORD dwLength = ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                                ::GetModuleHandleW(nullptr), dwId, 0, szText, 256,
                                                reinterpret_cast<va_list*>(arguments));
        EXPECT_GT(dwLength, 0u) << dwId;
        EXPECT_STREQ(szText, L"repository: FAILED: a reason\r\n") << dwId;
    }
}
