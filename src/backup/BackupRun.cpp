#include "backup/BackupRun.h"

#include <cwctype>
#include <vector>

#include "backup/BackupFolders.h"
#include "backup/BackupLog.h"
#include "backup/ToolRun.h"
#include "common/NoCase.h"
#include "repository/RepositoryList.h"

const wchar_t kIncompleteCopiesFolder[] = L"~depotwarden-incomplete";

namespace {

// A repository below a folder of the root (team\project) is copied to the
// same place below the backup folder: its parent folders are made there, and
// one that is a link or a file is refused, so that nothing is written
// outside the backup folder.
bool MakeParentFolders(const CString& strBase, const CString& strRelative)
{
    int nPos = -1;
    while ((nPos = strRelative.Find(L'\\', nPos + 1)) >= 0) {
        const CString strFolder = JoinPath(strBase, strRelative.Left(nPos));
        const PathKind kind = KindOfPath(strFolder);
        if (kind == PathKind::Missing) {
            if (!::CreateDirectoryW(strFolder, nullptr)) return false;
        } else if (kind != PathKind::Folder) {
            return false;
        }
    }
    return true;
}

// The parent folders MakeParentFolders made below strBase, once empty.
void RemoveEmptyParents(const CString& strBase, const CString& strRelative)
{
    for (int nPos = strRelative.GetLength() - 1; nPos > 0; --nPos) {
        if (strRelative[nPos] == L'\\') ::RemoveDirectoryW(JoinPath(strBase, strRelative.Left(nPos)));
    }
}

// Lines of a tool's output quoted in an error.
constexpr int kQuotedErrorLines = 2;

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

// The tool's own error lines ("svnadmin: E...: ..."), the first few.
CString ToolErrors(const CString& strOutput)
{
    CString strErrors;
    int nQuoted = 0;
    int nStart = 0;
    while (nStart < strOutput.GetLength() && nQuoted < kQuotedErrorLines) {
        int nEnd = strOutput.Find(L'\n', nStart);
        if (nEnd < 0) nEnd = strOutput.GetLength();
        CString strLine = strOutput.Mid(nStart, nEnd - nStart);
        strLine.TrimRight();
        if (strLine.Find(L": E") > 0) {
            if (!strErrors.IsEmpty()) strErrors += L" ";
            strErrors += strLine;
            ++nQuoted;
        }
        nStart = nEnd + 1;
    }
    return strErrors;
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

class CRepositoryRun {
public:
    CRepositoryRun(const BackupJob& job, IBackupProgress& progress, CBackupLog& log, ULONGLONG nNow)
        : m_job(job), m_progress(progress), m_log(log), m_nNow(nNow)
    {
    }

    RepositoryBackup Run(const CString& strName);

private:
    bool Copy(const CString& strSource, const CString& strTarget, RepositoryBackup& result);
    void Check(const CString& strCopy, bool bWhole, RepositoryBackup& result);
    bool RunAdmin(const CString& strArguments, ToolRunResult& run, RepositoryBackup& result);
    bool Fail(RepositoryBackup& result, const CString& strError);

    const BackupJob& m_job;
    IBackupProgress& m_progress;
    CBackupLog& m_log;
    ULONGLONG m_nNow;
};

bool CRepositoryRun::Fail(RepositoryBackup& result, const CString& strError)
{
    result.outcome = BackupOutcome::Failed;
    result.strError = strError;
    m_log.Line(L"  failed: " + strError);
    return false;
}

// svnadmin with the arguments; false (with the result failed or cancelled)
// when it could not run or was cancelled. An exit code is the caller's to
// judge.
bool CRepositoryRun::RunAdmin(const CString& strArguments, ToolRunResult& run, RepositoryBackup& result)
{
    const CString strCommandLine = QuoteCommandLineArgument(m_job.strAdmin) + L" " + strArguments;
    m_log.Line(L"  " + strCommandLine);
    run = RunTool(strCommandLine, [this] { return m_progress.CancelRequested(); });
    m_log.Output(run.strOutput);
    if (!run.bStarted) {
        CString strError;
        strError.Format(L"svnadmin.exe could not be started (error %lu).", run.dwError);
        return Fail(result, strError);
    }
    if (run.bCancelled) {
        result.outcome = BackupOutcome::Cancelled;
        result.strError = L"Cancelled.";
        m_log.Line(L"  cancelled");
        return false;
    }
    return true;
}

bool CRepositoryRun::Copy(const CString& strSource, const CString& strTarget, RepositoryBackup& result)
{
    CString strSourceArgument;
    CString strTargetArgument;
    if (!ToolArgumentPath(strSource, strSourceArgument) || !ToolArgumentPath(strTarget, strTargetArgument)) {
        return Fail(result, L"Its path cannot be handed to svnadmin.exe (it has letters outside the system's code "
                            L"page and no short name).");
    }
    ToolRunResult run;
    if (!RunAdmin(L"hotcopy --incremental " + QuoteCommandLineArgument(strSourceArgument) + L" " +
                      QuoteCommandLineArgument(strTargetArgument),
                  run, result)) {
        return false;
    }
    if (run.dwExitCode != 0) {
        CString strError = L"The copy failed";
        const CString strTool = ToolErrors(run.strOutput);
        strError += strTool.IsEmpty() ? CString(L".") : L": " + strTool;
        return Fail(result, strError);
    }
    return true;
}

void CRepositoryRun::Check(const CString& strCopy, bool bWhole, RepositoryBackup& result)
{
    CString strCopyArgument;
    if (!ToolArgumentPath(strCopy, strCopyArgument)) {
        Fail(result, L"The copy's path cannot be handed to svnadmin.exe.");
        return;
    }
    CString strRange;
    if (!bWhole) strRange.Format(L"-r %ld:%ld ", result.nYoungestBefore + 1, result.nYoungest);
    ToolRunResult run;
    if (!RunAdmin(L"verify -q " + strRange + QuoteCommandLineArgument(strCopyArgument), run, result)) return;
    if (run.dwExitCode != 0) {
        result.nDamagedRevision = DamagedRevisionInOutput(run.strOutput);
        CString strError;
        if (result.nDamagedRevision >= 0) {
            strError.Format(L"The check found revision %ld damaged", result.nDamagedRevision);
        } else {
            strError = L"The check failed";
        }
        const CString strTool = ToolErrors(run.strOutput);
        strError += strTool.IsEmpty() ? CString(L".") : L": " + strTool;
        Fail(result, strError);
        return;
    }
    result.bChecked = true;
    result.bFullCheck = bWhole;
}

RepositoryBackup CRepositoryRun::Run(const CString& strName)
{
    RepositoryBackup result;
    result.strName = strName;
    m_log.Line(L"Repository " + strName);

    const CString strSource = JoinPath(m_job.strRoot, strName);
    const CString strCopy = JoinPath(m_job.strDestination, strName);
    const CString strIncomplete = JoinPath(m_job.strDestination, kIncompleteCopiesFolder);
    if (EqualsNoCase(strName, kIncompleteCopiesFolder)) {
        Fail(result, L"Its name is the one the backup folder keeps for copies in the making.");
        return result;
    }

    bool bFirstCopy = false;
    switch (KindOfPath(strCopy)) {
    case PathKind::File:
        Fail(result, L"A file " + strCopy + L" is in the way of the copy; it was left as it is.");
        return result;
    case PathKind::Link:
        Fail(result, strCopy + L" is a link; a backup is never written through one.");
        return result;
    case PathKind::Folder:
        if (!IsRepositoryFolder(strCopy)) {
            Fail(result, strCopy + L" holds something other than a copy of the repository; it was left as it is.");
            return result;
        }
        result.nYoungestBefore = ReadYoungestRevision(strCopy);
        break;
    case PathKind::Missing:
        bFirstCopy = true;
        break;
    }

    m_progress.StepStarted(strName, BackupStep::Copying);
    if (bFirstCopy) {
        // A copy left over from an interrupted first run is started again.
        const CString strStaging = JoinPath(strIncomplete, strName);
        if (KindOfPath(strIncomplete) == PathKind::Missing && !::CreateDirectoryW(strIncomplete, nullptr)) {
            Fail(result, L"The folder " + strIncomplete + L" cannot be created in the backup folder.");
            return result;
        }
        if (KindOfPath(strIncomplete) != PathKind::Folder) {
            Fail(result, strIncomplete + L" is not a folder; it was left as it is.");
            return result;
        }
        if (!MakeParentFolders(strIncomplete, strName) || !MakeParentFolders(m_job.strDestination, strName) ||
            !RemoveFolderTree(strStaging) || !::CreateDirectoryW(strStaging, nullptr)) {
            Fail(result, L"The folder " + strStaging + L" cannot be made ready for the copy.");
            return result;
        }
        bool bPlaced = Copy(strSource, strStaging, result);
        if (bPlaced && !::MoveFileExW(strStaging, strCopy, 0)) {
            bPlaced = Fail(result, L"The finished copy could not be moved to " + strCopy + L".");
        }
        if (!bPlaced) {
            RemoveFolderTree(strStaging);
            RemoveEmptyParents(strIncomplete, strName);
            ::RemoveDirectoryW(strIncomplete);  // only when empty
            return result;
        }
        RemoveEmptyParents(strIncomplete, strName);
        ::RemoveDirectoryW(strIncomplete);
    } else if (!Copy(strSource, strCopy, result)) {
        return result;
    }

    result.nYoungest = ReadYoungestRevision(strCopy);
    if (result.nYoungest < 0) {
        Fail(result, L"The copy's youngest revision cannot be read from " + strCopy + L"\\db\\current.");
        return result;
    }

    const auto last = m_job.lastFullCheck.find(FullCheckKey(strName));
    const bool bWhole = bFirstCopy || result.nYoungestBefore < 0 || last == m_job.lastFullCheck.end() ||
                        m_nNow < last->second || m_nNow - last->second >= kFullCheckInterval;
    if (bWhole || result.nYoungest > result.nYoungestBefore) {
        m_progress.StepStarted(strName, bWhole ? BackupStep::CheckingAll : BackupStep::Checking);
        Check(strCopy, bWhole, result);
        if (!result.bChecked) return result;
    } else {
        result.bChecked = true;  // nothing new to check
    }
    result.outcome = BackupOutcome::Succeeded;
    CString strLine;
    strLine.Format(L"  done: revisions %ld to %ld, %s", result.nYoungestBefore + 1, result.nYoungest,
                   result.bFullCheck ? L"the whole copy checked" : L"the new revisions checked");
    m_log.Line(strLine);
    return result;
}

}  // namespace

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

BackupRunResult RunBackup(const BackupJob& job, IBackupProgress& progress)
{
    BackupRunResult run;
    const ULONGLONG nNow = job.nNow ? job.nNow : NowAsNumber();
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
    const std::vector<CString> names = FindRepositories(job.strRoot);
    if (names.empty()) {
        run.problem = BackupRunProblem::NoRepositories;
        run.strProblem = L"The repository root " + job.strRoot + L" holds no repository.";
        return run;
    }

    CBackupLog log;
    if (!job.strLogPath.IsEmpty() && log.Open(job.strLogPath)) run.strLogPath = job.strLogPath;
    log.Line(L"Backup of " + job.strRoot + L" into " + job.strDestination);

    CRepositoryRun repositoryRun(job, progress, log, nNow);
    const int nCount = static_cast<int>(names.size());
    for (int i = 0; i < nCount; ++i) {
        RepositoryBackup result;
        if (run.bCancelled || progress.CancelRequested()) {
            run.bCancelled = true;
            result.strName = names[i];
            result.outcome = BackupOutcome::Cancelled;
            result.strError = L"Cancelled.";
        } else {
            progress.RepositoryStarted(i, nCount, names[i]);
            result = repositoryRun.Run(names[i]);
            if (result.outcome == BackupOutcome::Cancelled) run.bCancelled = true;
        }
        FILETIME ft;
        ::GetSystemTimeAsFileTime(&ft);
        result.ftFinished = job.nNow ? AsFileTime(nNow) : ft;
        progress.RepositoryFinished(result);
        run.repositories.push_back(result);
    }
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
