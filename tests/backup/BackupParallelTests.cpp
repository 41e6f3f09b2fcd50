// Repositories backed up at once: the results in the root's order, each
// repository's lines together in the log, the progress told one call at a
// time about the right repository, and a cancel that ends every tool running.
#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "BackupFixture.h"
#include "RealServer.h"
#include "UnixPath.h"

using namespace backuptest;

namespace {

std::string ReadFile(const std::wstring& path)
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

// Records the calls; they must never overlap. Cancels at the nCancelAt-th
// copy begun (0: never).
class CRecordingProgress : public IBackupProgress {
public:
    explicit CRecordingProgress(int nCancelAt) : m_nCancelAt(nCancelAt) {}

    void RepositoryStarted(int, int, const CString& strName) override
    {
        Enter();
        // A repository is announced again before a step that follows
        // another's announcement.
        if (std::find(started.begin(), started.end(), strName.Str()) == started.end()) {
            started.push_back(strName.Str());
            ++nRunning;
            nMostRunning = std::max(nMostRunning, nRunning);
        }
        m_announced = strName.Str();
        Leave();
    }
    void StepStarted(const CString& strName, BackupStep step) override
    {
        Enter();
        // The front end shows the last one announced: it must be this one.
        if (m_announced != strName.Str()) ++nStepsOfAnother;
        if (step == BackupStep::Copying && ++m_nCopies == m_nCancelAt) bCancel = true;
        Leave();
    }
    void RepositoryFinished(const RepositoryBackup& result) override
    {
        Enter();
        finished.push_back(result.strName.Str());
        if (std::find(started.begin(), started.end(), result.strName.Str()) != started.end()) --nRunning;
        Leave();
    }
    bool CancelRequested() override
    {
        Enter();
        const bool b = bCancel;
        Leave();
        return b;
    }

    std::vector<std::wstring> started, finished;
    int nRunning = 0;
    int nMostRunning = 0;
    int nStepsOfAnother = 0;
    int nOverlaps = 0;
    bool bCancel = false;

private:
    void Enter()
    {
        if (!m_busy.try_lock()) {
            ++nOverlaps;
            m_busy.lock();
        }
    }
    void Leave() { m_busy.unlock(); }

    int m_nCancelAt;
    int m_nCopies = 0;
    std::wstring m_announced;
    std::mutex m_busy;
};

}  // namespace

class BackupParallelTest : public BackupFixture {};

// Three at a time: all copied, in the root's order, their lines together.
TEST_F(BackupParallelTest, RepositoriesBackedUpAtOnceKeepTheirOrderAndTheirLines)
{
    // Two below one folder of the root: their parent folders are made at once.
    const std::wstring names[] = {L"a", L"b", L"e", L"team\\c", L"team\\d"};
    ASSERT_TRUE(::CreateDirectoryW(RootPath(L"team").c_str(), nullptr));
    for (const std::wstring& name : names) MakeRepository(name, 2);
    BackupJob job = Job();
    job.nParallel = 3;
    CRecordingProgress progress(0);
    const BackupRunResult result = RunBackup(job, progress);
    ASSERT_EQ(result.repositories.size(), 5u);
    EXPECT_EQ(ExitCodeOf(result), kBackupExitSucceeded);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(result.repositories[i].strName.Str(), names[i]);
        EXPECT_EQ(result.repositories[i].outcome, BackupOutcome::Succeeded)
            << Utf8Of(result.repositories[i].strError.Str());
        EXPECT_EQ(testsupport::YoungestRevision(CopyPath(names[i])), 2);
    }
    EXPECT_EQ(progress.nOverlaps, 0);
    EXPECT_EQ(progress.nStepsOfAnother, 0);
    EXPECT_EQ(progress.finished.size(), 5u);
    EXPECT_GE(progress.nMostRunning, 2);
    EXPECT_LE(progress.nMostRunning, 3);
    EXPECT_FALSE(Exists(m_destination + L"\\" + kIncompleteCopiesFolder));

    // Each repository's lines, from its name to its end, name only its own paths.
    const std::string log = ReadFile(m_log);
    for (const std::wstring& name : names) {
        SCOPED_TRACE(Utf8Of(name));
        const size_t nStart = log.find("Repository " + Utf8Of(name) + "\r\n");
        ASSERT_NE(nStart, std::string::npos) << log;
        const size_t nEnd = log.find("  done: ", nStart);
        ASSERT_NE(nEnd, std::string::npos) << log;
        const std::string block = log.substr(nStart, nEnd - nStart);
        EXPECT_EQ(block.find("Repository ", 1), std::string::npos) << block;
        EXPECT_NE(block.find("root\\" + Utf8Of(name) + "\""), std::string::npos) << block;
        EXPECT_NE(block.find("verify -q"), std::string::npos) << block;
    }
}

// A cancel while two copies run ends both tools; no repository starts after
// it, every one is reported once, and no copy is left half made.
TEST_F(BackupParallelTest, CancellingEndsEveryToolRunning)
{
    const std::wstring names[] = {L"a", L"b", L"c", L"d"};
    for (const std::wstring& name : names) MakeRepository(name, 3);
    BackupJob job = Job();
    job.nParallel = 2;
    CRecordingProgress progress(2);
    const BackupRunResult result = RunBackup(job, progress);
    EXPECT_TRUE(result.bCancelled);
    EXPECT_EQ(ExitCodeOf(result), kBackupExitCancelled);
    EXPECT_EQ(progress.started.size(), 2u);
    std::vector<std::wstring> finished = progress.finished;
    std::sort(finished.begin(), finished.end());
    EXPECT_EQ(finished, std::vector<std::wstring>(std::begin(names), std::end(names)));
    ASSERT_EQ(result.repositories.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(Utf8Of(names[i]));
        EXPECT_EQ(result.repositories[i].strName.Str(), names[i]);
        EXPECT_EQ(result.repositories[i].outcome, BackupOutcome::Cancelled);
        EXPECT_FALSE(Exists(CopyPath(names[i])));
    }
    EXPECT_FALSE(Exists(m_destination + L"\\" + kIncompleteCopiesFolder));
    EXPECT_EQ(progress.nOverlaps, 0);
}
