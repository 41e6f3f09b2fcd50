/*
 * Brings the backup copy of one repository up to date with svnadmin and has it checked, or leaves
 * the copying out when the stored record shows that neither side changed. BackUpRepository makes
 * one CRepositoryRun per repository; its Run looks at the copy's place, reads the states, copies,
 * checks and builds the record for the next run, in that order. One result object passes through
 * the steps: the step that fails or is cancelled writes the outcome into it, and Run then returns
 * it without going further. Runs on other threads share the job, the progress and the mutex for
 * folders, while the log lines stay in the object until the end.
 */
#include "backup/RepositoryRun.h"

#include "backup/BackupFolders.h"
#include "backup/BackupTrace.h"
#include "backup/CopyState.h"
#include "backup/ToolRun.h"
#include "common/NoCase.h"
#include "repository/RepositoryList.h"

namespace {

// A repository below a folder of the root (team\project) is copied to the
// same place below the backup folder: its parent folders are made there, and
// one that is a link or a file is refused, so that nothing is written
// outside the backup folder.
bool MakeParentFolders(const CString& strBase, const CString& strRelative)
{
    // Starting at -1 makes the first search begin at 0. For a\b\project the loop handles a, then
    // a\b; the last part is left to the caller, and a name without a backslash touches nothing.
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
    // Goes from the deepest parent up, since a folder can go only after the one inside it: for
    // a\b\project first a\b, then a. RemoveDirectoryW refuses a folder that is not empty, so a
    // parent that another repository still uses stays, and the refusal is deliberately ignored.
    for (int nPos = strRelative.GetLength() - 1; nPos > 0; --nPos) {
        if (strRelative[nPos] == L'\\') ::RemoveDirectoryW(JoinPath(strBase, strRelative.Left(nPos)));
    }
}

// Lines of a tool's output quoted in an error.
constexpr int kQuotedErrorLines = 2;

// svnadmin hotcopy walks the whole repository folder, the transactions of
// commits under way included (it copies none of them); a commit that ends
// meanwhile removes its transaction's folder between the listing and the
// look into it, and the copy fails with that folder's name. The copy is
// incremental, so it is made again.
constexpr int kCopyAttempts = 3;

// Tells a failure worth another attempt from a lasting one by the folder names in the tool's
// output. Both sides are in upper case, so the case in which the path is printed does not matter.
bool FailedOnPassingTransaction(const CString& strOutput)
{
    const CString strUpper = UpperCaseOf(strOutput);
    return strUpper.Find(L"\\DB\\TRANSACTIONS\\") >= 0 || strUpper.Find(L"\\DB\\TXN-PROTOREVS\\") >= 0;
}

// The tool's own error lines ("svnadmin: E...: ..."), the first few.
CString ToolErrors(const CString& strOutput)
{
    CString strErrors;
    int nQuoted = 0;
    int nStart = 0;
    // Only lines with ": E" after at least one other character are taken, so progress output is
    // left out. The last line counts even without a line feed, as its end is then the end of the
    // text, and TrimRight drops the carriage return. With no such line the result is empty, and
    // the callers end their sentence with a full stop instead.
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

// Serves a single repository: m_log needs no lock because the object is used by one thread, and
// the references must outlive it. The steps that return bool give false only after the outcome and
// the error are in the result, so a caller has nothing to add and just returns. Check returns
// nothing; bChecked tells whether it passed.
class CRepositoryRun {
public:
    explicit CRepositoryRun(RepositoryRunShared& shared)
        : m_shared(shared), m_job(shared.job), m_progress(shared.progress)
    {
    }

    RepositoryBackup Run(const CString& strName);
    const CBackupLogBlock& Log() const { return m_log; }

private:
    bool CopyFirst(const CString& strSource, const CString& strCopy, RepositoryBackup& result);
    bool Copy(const CString& strSource, const CString& strTarget, RepositoryBackup& result);
    void Check(const CString& strCopy, bool bWhole, RepositoryBackup& result);
    bool RunAdmin(const char* pszStep, const CString& strArguments, ToolRunResult& run, RepositoryBackup& result);
    bool Fail(RepositoryBackup& result, const CString& strError);

    RepositoryRunShared& m_shared;
    const BackupJob& m_job;
    IBackupProgress& m_progress;
    CBackupLogBlock m_log;
};

// Returns false in every case, so that a step can record its failure and leave in one statement.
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
bool CRepositoryRun::RunAdmin(const char* pszStep, const CString& strArguments, ToolRunResult& run,
                              RepositoryBackup& result)
{
    const CString strCommandLine = QuoteCommandLineArgument(m_job.strAdmin) + L" " + strArguments;
    m_log.Line(L"  " + strCommandLine);
    {
        backup_trace::CStep step(pszStep);
        run = RunTool(strCommandLine, [this] { return m_progress.CancelRequested(); });
    }
    m_log.Output(run.strOutput);
    // The order matters to the callers: a tool that never started or was cancelled has no exit
    // code worth judging, so both cases end here and dwExitCode is looked at only after true.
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
    // Both paths are converted before the first attempt, so a path that svnadmin cannot take fails
    // without the tool being started.
    if (!ToolArgumentPath(strSource, strSourceArgument) || !ToolArgumentPath(strTarget, strTargetArgument)) {
        return Fail(result, L"Its path cannot be handed to svnadmin.exe (it has letters outside the system's code "
                            L"page and no short name).");
    }
    ToolRunResult run;
    for (int nAttempt = 1;; ++nAttempt) {
        if (!RunAdmin("svnadmin hotcopy",
                      L"hotcopy --incremental " + QuoteCommandLineArgument(strSourceArgument) + L" " +
                          QuoteCommandLineArgument(strTargetArgument),
                      run, result)) {
            return false;
        }
        // Leaves the loop on success, on an error of another kind, or after the third attempt
        // whatever its error was. The exit code of that last attempt decides below; a cancelled
        // attempt has already returned above.
        if (run.dwExitCode == 0 || nAttempt == kCopyAttempts || !FailedOnPassingTransaction(run.strOutput)) break;
        m_log.Line(L"  a commit ended while the copy looked at its transaction; copying again");
    }
    if (run.dwExitCode != 0) {
        CString strError = L"The copy failed";
        const CString strTool = ToolErrors(run.strOutput);
        strError += strTool.IsEmpty() ? CString(L".") : L": " + strTool;
        return Fail(result, strError);
    }
    return true;
}

// A first copy is made in the folder for copies in the making and moved into
// place once svnadmin has finished it; one left over from an interrupted run
// is started again.
bool CRepositoryRun::CopyFirst(const CString& strSource, const CString& strCopy, RepositoryBackup& result)
{
    const CString& strName = result.strName;
    const CString strIncomplete = JoinPath(m_job.strDestination, kIncompleteCopiesFolder);
    const CString strStaging = JoinPath(strIncomplete, strName);
    {
        backup_trace::CStep step("copy in the making prepared");
        // Held only while the folders are prepared and let go before the copying, which may take
        // long and would otherwise make other first copies wait. It is taken again for the removal
        // at the end; std::mutex is not recursive, so the two scopes must not overlap.
        std::lock_guard<std::mutex> guard(m_shared.folders);
        if (KindOfPath(strIncomplete) == PathKind::Missing && !::CreateDirectoryW(strIncomplete, nullptr)) {
            return Fail(result, L"The folder " + strIncomplete + L" cannot be created in the backup folder.");
        }
        // Asked again instead of trusting the branch above, which covers only a missing folder. A
        // file or a link of that name is refused here, before anything is written or removed below
        // it.
        if (KindOfPath(strIncomplete) != PathKind::Folder) {
            return Fail(result, strIncomplete + L" is not a folder; it was left as it is.");
        }
        // The parents are needed in both places: in the staging folder for the copy itself, and in
        // the backup folder because MoveFileExW does not make the folders above its target. What
        // is left in the staging place goes first, since CreateDirectoryW fails on an existing
        // folder.
        if (!MakeParentFolders(strIncomplete, strName) || !MakeParentFolders(m_job.strDestination, strName) ||
            !RemoveFolderTree(strStaging) || !::CreateDirectoryW(strStaging, nullptr)) {
            return Fail(result, L"The folder " + strStaging + L" cannot be made ready for the copy.");
        }
    }
    bool bPlaced = Copy(strSource, strStaging, result);
    if (bPlaced) {
        backup_trace::CStep step("finished copy moved into place");
        // Without flags the move neither replaces something that has meanwhile appeared at strCopy
        // nor falls back to copying the files, so the finished copy shows up under its final name
        // as a whole or not at all.
        if (!::MoveFileExW(strStaging, strCopy, 0)) {
            bPlaced = Fail(result, L"The finished copy could not be moved to " + strCopy + L".");
        }
    }
    // Also reached after a cancelled copy. It has to come before the parents are removed, which
    // would not be empty with the staging folder still in them.
    if (!bPlaced) RemoveFolderTree(strStaging);
    std::lock_guard<std::mutex> guard(m_shared.folders);
    RemoveEmptyParents(strIncomplete, strName);
    ::RemoveDirectoryW(strIncomplete);  // only when empty
    return bPlaced;
}

void CRepositoryRun::Check(const CString& strCopy, bool bWhole, RepositoryBackup& result)
{
    CString strCopyArgument;
    if (!ToolArgumentPath(strCopy, strCopyArgument)) {
        Fail(result, L"The copy's path cannot be handed to svnadmin.exe.");
        return;
    }
    CString strRange;
    // With the copy at revision 41 before and 45 now, the range is "-r 42:45 ". Run asks for a
    // partial check only when the youngest revision has risen, so the range never runs backwards.
    // A whole check passes no range, and verify then takes all revisions.
    if (!bWhole) strRange.Format(L"-r %ld:%ld ", result.nYoungestBefore + 1, result.nYoungest);
    ToolRunResult run;
    if (!RunAdmin(bWhole ? "svnadmin verify, whole copy" : "svnadmin verify, new revisions",
                  L"verify -q " + strRange + QuoteCommandLineArgument(strCopyArgument), run, result)) {
        return;
    }
    if (run.dwExitCode != 0) {
        // Negative when the output names no revision; the error then stays general but still
        // quotes the tool's own lines.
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
    // Compared without case, as Windows compares file names. Without this refusal the copy's final
    // place would be the very folder that other repositories' first copies are staged in and that
    // CopyFirst tries to remove.
    if (EqualsNoCase(strName, kIncompleteCopiesFolder)) {
        Fail(result, L"Its name is the one the backup folder keeps for copies in the making.");
        return result;
    }

    bool bFirstCopy = false;
    {
        backup_trace::CStep step("copy looked at");
        switch (KindOfPath(strCopy)) {
        case PathKind::File:
            Fail(result, L"A file " + strCopy + L" is in the way of the copy; it was left as it is.");
            return result;
        case PathKind::Link:
            Fail(result, strCopy + L" is a link; a backup is never written through one.");
            return result;
        case PathKind::Folder:
            if (!IsRepositoryFolder(strCopy)) {
                Fail(result,
                     strCopy + L" holds something other than a copy of the repository; it was left as it is.");
                return result;
            }
            // May be negative when the copy's revision cannot be read. The copy is then not
            // skipped below, and its check covers the whole copy.
            result.nYoungestBefore = ReadYoungestRevision(strCopy);
            break;
        case PathKind::Missing:
            bFirstCopy = true;
            break;
        }
    }

    // The source's state is taken before svnadmin copies: what it shows is
    // then in the copy, and whatever comes later shows as a change next time.
    CString strSourceState;
    CString strCopyRecord;
    {
        backup_trace::CStep step("states of source and copy read");
        strSourceState = RepositoryState(strSource);
        const auto last = m_job.lastCopyRecord.find(FullCheckKey(strName));
        // The conditions go from cheap to dear: CopyState walks the whole copy and runs only if
        // there is a record and both sides show the same youngest revision.
        if (!bFirstCopy && result.nYoungestBefore >= 0 && last != m_job.lastCopyRecord.end() &&
            !last->second.IsEmpty() && ReadYoungestRevision(strSource) == result.nYoungestBefore) {
            strCopyRecord = CopyRecordOf(result.nYoungestBefore, strSourceState, CopyState(strCopy));
            // An incomplete digest makes the new record empty, and the stored one is known not to
            // be empty here, so a folder that could not be read fully is never taken for
            // unchanged.
            result.bNothingNew = strCopyRecord == last->second;
        }
    }

    if (result.bNothingNew) {
        CString strLine;
        strLine.Format(L"  nothing new: revision %ld, the repository and its copy as the last run left them",
                       result.nYoungestBefore);
        m_log.Line(strLine);
    } else {
        m_progress.StepStarted(strName, BackupStep::Copying);
        if (bFirstCopy ? !CopyFirst(strSource, strCopy, result) : !Copy(strSource, strCopy, result)) return result;
    }

    result.nYoungest = ReadYoungestRevision(strCopy);
    if (result.nYoungest < 0) {
        Fail(result, L"The copy's youngest revision cannot be read from " + strCopy + L"\\db\\current.");
        return result;
    }

    const auto last = m_job.lastFullCheck.find(FullCheckKey(strName));
    // A whole check is due for a first copy, an unreadable earlier revision, no recorded check, or
    // one at least kFullCheckInterval old. A recorded time later than now, as after the clock was
    // set back, counts as due too, rather than putting the check off until the clock catches up.
    const bool bWhole = bFirstCopy || result.nYoungestBefore < 0 || last == m_job.lastFullCheck.end() ||
                        m_shared.nNow < last->second || m_shared.nNow - last->second >= kFullCheckInterval;
    // Stands apart from the question of copying: a repository with nothing new still gets its
    // whole check when that is due.
    if (bWhole || result.nYoungest > result.nYoungestBefore) {
        m_progress.StepStarted(strName, bWhole ? BackupStep::CheckingAll : BackupStep::Checking);
        Check(strCopy, bWhole, result);
        if (!result.bChecked) return result;
    } else {
        result.bChecked = true;  // nothing new to check
    }
    // With nothing new and no check, nothing touched the copy since its
    // state was read above.
    if (result.bNothingNew && !result.bFullCheck) {
        result.strCopyRecord = strCopyRecord;
    } else {
        backup_trace::CStep step("states of source and copy read");
        // Joins the source's state from before the copying with the copy's state from after the
        // check. A commit that arrived in between is missing from the first, so the next run sees
        // a difference and calls svnadmin again.
        result.strCopyRecord = CopyRecordOf(result.nYoungest, strSourceState, CopyState(strCopy));
    }
    // The only place that reports success; each earlier return leaves a result that a step has
    // marked as failed or cancelled.
    result.outcome = BackupOutcome::Succeeded;
    CString strLine;
    if (result.bNothingNew) {
        strLine.Format(L"  done: nothing new, revision %ld, %s", result.nYoungest,
                       result.bFullCheck ? L"the whole copy checked" : L"no check due");
    } else {
        strLine.Format(L"  done: revisions %ld to %ld, %s", result.nYoungestBefore + 1, result.nYoungest,
                       result.bFullCheck ? L"the whole copy checked" : L"the new revisions checked");
    }
    m_log.Line(strLine);
    return result;
}

}  // namespace

RepositoryBackup BackUpRepository(RepositoryRunShared& shared, const CString& strName)
{
    CRepositoryRun run(shared);
    RepositoryBackup result = run.Run(strName);
    // Reached after failures as well, because Run reports them in its result. Appending the block
    // at once keeps the lines of repositories copied at the same time from mixing.
    shared.log.Append(run.Log());
    return result;
}
