/*
 * Lists the copies in a backup folder and puts one of them back into the root. RestoreRepository
 * makes its checks of the name, the copy, the tool and the target before it touches the disk; then
 * it renames the existing repository, makes an empty folder in its place, and runs svnadmin twice,
 * to copy and to verify. The order matters: until the rename a return changes nothing, and after
 * it the old repository is found only under the name in strMovedAside. Both tool runs block and
 * ask the same progress object whether to cancel.
 */
#include "restore/BackupRestore.h"

#include "backup/BackupFolders.h"
#include "backup/BackupRun.h"
#include "backup/ToolRun.h"
#include "common/NoCase.h"
#include "repository/RepositoryList.h"

#include <algorithm>

namespace {

// The tool's first error line, or its exit code.
CString ToolFailure(const ToolRunResult& run)
{
    // Goes through the output line by line for one such as "svnadmin: E160013: ...", where ": E"
    // is found at 8. Warnings and progress lines before it are skipped, and TrimRight takes off
    // the CR that the split at LF leaves.
    int nStart = 0;
    while (nStart < run.strOutput.GetLength()) {
        int nEnd = run.strOutput.Find(L'\n', nStart);
        if (nEnd < 0) nEnd = run.strOutput.GetLength();
        CString strLine = run.strOutput.Mid(nStart, nEnd - nStart);
        strLine.TrimRight();
        if (strLine.Find(L": E") > 0) return strLine;
        nStart = nEnd + 1;
    }
    // Reached when no line looks like an error, also for empty output.
    CString strCode;
    strCode.Format(L"svnadmin.exe ended with %lu", run.dwExitCode);
    return strCode;
}

}  // namespace

// For the root C:\repos and the name app this gives C:\repos\app.damaged-20270103-020005. The time
// counts whole seconds, so two calls within one second give the same name; RestoreRepository
// refuses a name that is taken.
CString RestoreAsideName(const CString& strRoot, const CString& strName)
{
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    CString strAside;
    strAside.Format(L"%s.damaged-%04u%02u%02u-%02u%02u%02u", JoinPath(strRoot, strName).GetString(), now.wYear,
                    now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
    return strAside;
}

std::vector<BackupCopy> ListBackupCopies(const CString& strDestination)
{
    std::vector<BackupCopy> copies;
    if (strDestination.IsEmpty() || KindOfPath(strDestination) == PathKind::Missing) return copies;
    WIN32_FIND_DATAW data;
    HANDLE hFind = ::FindFirstFileW(JoinPath(strDestination, L"*"), &data);
    if (hFind == INVALID_HANDLE_VALUE) return copies;
    do {
        const CString strName(data.cFileName);
        if (strName == L"." || strName == L".." || EqualsNoCase(strName, kIncompleteCopiesFolder)) continue;
        const CString strCopy = JoinPath(strDestination, strName);
        // A link has a kind of its own and is dropped by the first test, even when it leads to a
        // repository.
        if (KindOfPath(strCopy) != PathKind::Folder || !IsRepositoryFolder(strCopy)) continue;
        copies.push_back(BackupCopy{strName, ReadYoungestRevision(strCopy)});
    } while (::FindNextFileW(hFind, &data));
    ::FindClose(hFind);
    // Upper-cased names are compared, so case does not affect the order.
    std::sort(copies.begin(), copies.end(),
              [](const BackupCopy& a, const BackupCopy& b) { return UpperCaseOf(a.strName).Str() < UpperCaseOf(b.strName).Str(); });
    return copies;
}

RestoreResult RestoreRepository(const RestoreJob& job, IBackupProgress& progress)
{
    RestoreResult result;
    const CString strCopy = JoinPath(job.strDestination, job.strName);
    const CString strTarget = JoinPath(job.strRoot, job.strName);
    // The name is joined to both the backup folder and the root, so it must be a single folder
    // name: team\app is refused.
    if (job.strName.IsEmpty() || job.strName.Find(L'\\') >= 0 || job.strName.Find(L'/') >= 0) {
        result.strError = L"That is not the name of a repository.";
        return result;
    }
    if (KindOfPath(strCopy) != PathKind::Folder || !IsRepositoryFolder(strCopy)) {
        result.strError = L"The backup folder holds no copy " + strCopy + L".";
        return result;
    }
    if (KindOfPath(job.strAdmin) != PathKind::File) {
        result.strError = L"svnadmin.exe was not found beside the program or the server.";
        return result;
    }
    // A missing target is fine and skips the move; a file or a link is refused, as only a real
    // folder is moved aside.
    const PathKind existing = KindOfPath(strTarget);
    if (existing == PathKind::File || existing == PathKind::Link) {
        result.strError = strTarget + L" is not a folder; it was left as it is.";
        return result;
    }
    if (existing == PathKind::Folder) {
        const CString strAside = job.strAside.IsEmpty() ? RestoreAsideName(job.strRoot, job.strName) : job.strAside;
        if (KindOfPath(strAside) != PathKind::Missing) {
            result.strError = strAside + L" exists already; the repository was left as it is.";
            return result;
        }
        // With no flags the move neither replaces an existing target nor copies to another volume.
        // It is a plain rename, so strAside must be on the root's volume.
        if (!::MoveFileExW(strTarget, strAside, 0)) {
            result.strError = L"The repository could not be moved aside to " + strAside +
                              L" (is the server still serving it?).";
            return result;
        }
        // Set right after the move, so that every failure from here on still tells where the old
        // repository is.
        result.strMovedAside = strAside;
    }

    CString strCopyArgument;
    CString strRootArgument;
    if (!ToolArgumentPath(strCopy, strCopyArgument) || !ToolArgumentPath(job.strRoot, strRootArgument)) {
        result.strError = L"The paths cannot be handed to svnadmin.exe.";
        return result;
    }
    // svnadmin makes the last folder itself; the name is appended as it is
    // unless it needs the short form, which only an existing folder has.
    CString strTargetArgument = JoinPath(strRootArgument, job.strName);
    // The folder is made before the tool runs because a short form can be asked for only once it
    // exists. CreateDirectoryW also fails if something of that name has appeared since the check
    // above. The second call then replaces the plain joined path.
    if (!::CreateDirectoryW(strTarget, nullptr) || !ToolArgumentPath(strTarget, strTargetArgument)) {
        result.strError = L"The folder " + strTarget + L" could not be made for the copy.";
        return result;
    }
    // Holds progress by reference, which is enough because RunTool returns before this function
    // does.
    const auto fnCancel = [&progress] { return progress.CancelRequested(); };
    progress.StepStarted(job.strName, BackupStep::Copying);
    ToolRunResult run = RunTool(QuoteCommandLineArgument(job.strAdmin) + L" hotcopy " +
                                    QuoteCommandLineArgument(strCopyArgument) + L" " +
                                    QuoteCommandLineArgument(strTargetArgument),
                                fnCancel);
    // Not started, cancelled or failed, the new folder is of no use and is removed. The old
    // repository is not moved back.
    if (!run.bStarted || run.bCancelled || run.dwExitCode != 0) {
        RemoveFolderTree(strTarget);
        result.strError = run.bCancelled ? CString(L"Cancelled.") : L"The copy failed: " + ToolFailure(run);
        return result;
    }
    progress.StepStarted(job.strName, BackupStep::CheckingAll);
    run = RunTool(QuoteCommandLineArgument(job.strAdmin) + L" verify -q " + QuoteCommandLineArgument(strTargetArgument),
                  fnCancel);
    // Unlike a failed copy, a failed or cancelled check leaves the new repository in place:
    // bRestored stays false, but nYoungest is filled in so that the caller can say what is there.
    if (!run.bStarted || run.bCancelled || run.dwExitCode != 0) {
        result.strError = run.bCancelled ? CString(L"The check was cancelled; the repository is in place unchecked.")
                                         : L"The restored repository failed its check: " + ToolFailure(run);
        result.nYoungest = ReadYoungestRevision(strTarget);
        return result;
    }
    result.nYoungest = ReadYoungestRevision(strTarget);
    result.bRestored = true;
    return result;
}
