#include "backup/BackupRun.h"

#include <atomic>
#include <cwctype>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "backup/BackupFolders.h"
#include "backup/BackupLog.h"
#include "backup/BackupTrace.h"
#include "backup/RepositoryRun.h"
#include "repository/RepositoryList.h"

const wchar_t kIncompleteCopiesFolder[] = L"~depotwarden-incomplete";

namespace {

ULONGLONG NowAsNumber()
{
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME AsFileTime(ULONGLONG n)
{
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(n);
    ft.dwHighDateTime = static_cast<DWORD>(n >> 32);
    return ft;
}

// The number at nPos, or -1.
long NumberAt(const std::wstring& text, size_t nPos)
{
    long n = -1;
    while (nPos < text.size() && std::iswdigit(text[nPos]) && n < 100000000L) {
        n = (n < 0 ? 0 : n * 10) + (text[nPos] - L'0');
        ++nPos;
    }
    return n;
}

// Hands the progress on one call at a time, whichever thread makes it. When
// repositories run at once, a step of one may follow another's start: the
// step's own repository is then announced again first, so that a front end
// that shows the last one started shows the right one.
class CSerialProgress : public IBackupProgress {
public:
    explicit CSerialProgress(IBackupProgress& inner) : m_inner(inner) {}

    void RepositoryStarted(int nIndex, int nCount, const CString& strName) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_indexes[strName.Str()] = nIndex;
        m_nCount = nCount;
        m_strAnnounced = strName;
        m_inner.RepositoryStarted(nIndex, nCount, strName);
    }
    void StepStarted(const CString& strName, BackupStep step) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (strName != m_strAnnounced) {
            const auto index = m_indexes.find(strName.Str());
            if (index != m_indexes.end()) m_inner.RepositoryStarted(index->second, m_nCount, strName);
            m_strAnnounced = strName;
        }
        m_inner.StepStarted(strName, step);
    }
    void RepositoryFinished(const RepositoryBackup& result) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_inner.RepositoryFinished(result);
    }
    bool CancelRequested() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_inner.CancelRequested();
    }

private:
    IBackupProgress& m_inner;
    std::mutex m_lock;
    std::map<std::wstring, int> m_indexes;
    int m_nCount = 0;
    CString m_strAnnounced;
};

}  // namespace

int DefaultBackupParallelism()
{
    SYSTEM_INFO info = {};
    ::GetSystemInfo(&info);
    const int nProcessors = static_cast<int>(info.dwNumberOfProcessors);
    return nProcessors < 1 ? 1 : nProcessors > kMaxParallelRepositories ? kMaxParallelRepositories : nProcessors;
}

std::wstring FullCheckKey(const CString& strName)
{
    std::vector<wchar_t> lower(strName.Str().begin(), strName.Str().end());
    if (!lower.empty()) ::CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
    return std::wstring(lower.begin(), lower.end());
}

long DamagedRevisionInOutput(const CString& strOutput)
{
    const std::wstring& text = strOutput.Str();
    static const wchar_t kErrorVerifying[] = L"Error verifying revision ";
    size_t nPos = text.find(kErrorVerifying);
    if (nPos != std::wstring::npos) return NumberAt(text, nPos + wcslen(kErrorVerifying));
    // db/revs/<shard>/<revision> or db\revs\...
    for (nPos = text.find(L"revs"); nPos != std::wstring::npos; nPos = text.find(L"revs", nPos + 1)) {
        size_t i = nPos + 4;
        if (i >= text.size() || (text[i] != L'/' && text[i] != L'\\')) continue;
        ++i;
        while (i < text.size() && std::iswdigit(text[i])) ++i;
        if (i >= text.size() || (text[i] != L'/' && text[i] != L'\\')) continue;
        const long nRevision = NumberAt(text, i + 1);
        if (nRevision >= 0) return nRevision;
    }
    return -1;
}

BackupRunResult RunBackup(const BackupJob& job, IBackupProgress& caller)
{
    backup_trace::CStep runStep("run");
    BackupRunResult run;
    const ULONGLONG nNow = job.nNow ? job.nNow : NowAsNumber();
    std::vector<CString> names;
    {
        backup_trace::CStep step("tool, root and backup folder checked");
        if (job.strAdmin.IsEmpty() || KindOfPath(job.strAdmin) != PathKind::File) {
            run.problem = BackupRunProblem::NoTool;
            run.strProblem = L"svnadmin.exe was not found beside the program or the server.";
            return run;
        }
        if (job.strRoot.IsEmpty() || KindOfPath(job.strRoot) == PathKind::Missing ||
            KindOfPath(job.strRoot) == PathKind::File) {
            run.problem = BackupRunProblem::NoRoot;
            run.strProblem = job.strRoot.IsEmpty() ? CString(L"No repository root is set.")
                                                   : L"The repository root " + job.strRoot + L" cannot be read.";
            return run;
        }
        if (job.strDestination.IsEmpty()) {
            run.problem = BackupRunProblem::NoDestination;
            run.strProblem = L"No backup folder is set.";
            return run;
        }
        if (PathsOverlap(job.strRoot, job.strDestination)) {
            run.problem = BackupRunProblem::Destination;
            run.strProblem = L"The backup folder " + job.strDestination +
                             L" and the repository root must not lie inside each other.";
            return run;
        }
        if (!PrepareDestination(job.strDestination, run.strProblem)) {
            run.problem = BackupRunProblem::Destination;
            return run;
        }
    }
    {
        backup_trace::CStep step("repositories found");
        names = FindRepositories(job.strRoot);
    }
    if (names.empty()) {
        run.problem = BackupRunProblem::NoRepositories;
        run.strProblem = L"The repository root " + job.strRoot + L" holds no repository.";
        return run;
    }

    CBackupLog log;
    if (!job.strLogPath.IsEmpty() && log.Open(job.strLogPath)) run.strLogPath = job.strLogPath;
    log.Line(L"Backup of " + job.strRoot + L" into " + job.strDestination);

    CSerialProgress progress(caller);
    RepositoryRunShared shared(job, progress, log, nNow);
    const int nCount = static_cast<int>(names.size());
    std::vector<RepositoryBackup> results(nCount);
    std::atomic<int> nNext(0);
    std::atomic<bool> bCancelled(false);
    // Each thread takes the next repository until none is left; once the
    // run is cancelled, the rest are only reported.
    auto work = [&] {
        for (int i = nNext++; i < nCount; i = nNext++) {
            RepositoryBackup& result = results[i];
            if (bCancelled || progress.CancelRequested()) {
                bCancelled = true;
                result.strName = names[i];
                result.outcome = BackupOutcome::Cancelled;
                result.strError = L"Cancelled.";
            } else {
                progress.RepositoryStarted(i, nCount, names[i]);
                result = BackUpRepository(shared, names[i]);
                if (result.outcome == BackupOutcome::Cancelled) bCancelled = true;
            }
            FILETIME ft;
            ::GetSystemTimeAsFileTime(&ft);
            result.ftFinished = job.nNow ? AsFileTime(nNow) : ft;
            progress.RepositoryFinished(result);
        }
    };
    const int nThreads = job.nParallel < 1 ? 1 : job.nParallel < nCount ? job.nParallel : nCount;
    std::vector<std::thread> threads;
    for (int n = 1; n < nThreads; ++n) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the threads there are (this one at least) do the rest
        }
    }
    work();
    for (std::thread& thread : threads) thread.join();

    run.bCancelled = bCancelled;
    run.repositories = results;
    int nSucceeded = 0;
    for (const RepositoryBackup& result : run.repositories) {
        if (result.outcome == BackupOutcome::Succeeded) ++nSucceeded;
    }
    CString strEnd;
    strEnd.Format(L"Finished: %d of %d repositories backed up%s", nSucceeded, nCount,
                  run.bCancelled ? L", cancelled" : L"");
    log.Line(strEnd);
    return run;
}
