/*
 * Turns the command line into a BackupCommandLine and carries out the one backup it asks for.
 * CDepotwardenApp parses first and calls RunBackupCommand for any kind but None. RunAndReport then
 * takes the run lock, builds the job from the checked arguments or from the user's settings, runs
 * it, records the result and reports it to the event sink. Runs that end early report an event
 * too, and each end has an exit code for the scheduler.
 */
#include "app/BackupCommand.h"

#include <shellapi.h>

#include "backup/BackupRun.h"
#include "backup/BackupTrace.h"
#include "backup/BackupRunLock.h"
#include "backup/BackupSettings.h"
#include "backup/ServiceBackup.h"
#include "elevation/ElevatedArguments.h"
#include "schedule/BackupTask.h"
#include "settings/Settings.h"

namespace {

constexpr wchar_t kServerFileName[] = L"svnserve.exe";

// Ends a run that backed up nothing: recorded as the run's kind keeps its
// record, reported, and its exit code.
int NotStarted(const CString& strProblem, bool bService, IBackupEventSink& events)
{
    BackupRunResult result;
    result.problem = BackupRunProblem::Destination;
    result.strProblem = strProblem;
    if (bService) {
        RecordServiceBackupRun(result);
    } else {
        RecordBackupRun(result);
    }
    events.Report(BackupEventOf(result));
    return ExitCodeOf(result);
}

}  // namespace

// Arguments are matched by position and case: --root must come before --destination, and
// "--Backup" is not the command mode. If the line cannot be split, the kind stays None.
BackupCommandLine ParseBackupCommandLine(LPCWSTR pszCommandLine)
{
    BackupCommandLine command;
    int nArgs = 0;
    LPWSTR* pArgs = ::CommandLineToArgvW(pszCommandLine, &nArgs);
    if (pArgs == nullptr) return command;
    if (nArgs >= 2 && ::lstrcmpW(pArgs[1], kBackupSwitch) == 0) {
        // The counts include the program's name: 2 is --backup alone, 6 is --backup with two
        // switches and their two values. Any other count, such as 4 with --root alone, is
        // malformed.
        if (nArgs == 2) {
            command.kind = BackupCommandKind::User;
        } else if (nArgs == 6 && ::lstrcmpW(pArgs[2], kBackupRootSwitch) == 0 &&
                   ::lstrcmpW(pArgs[4], kBackupDestinationSwitch) == 0) {
            command.kind = BackupCommandKind::Service;
            // The paths are copied into the CStrings here, because the LocalFree below releases
            // all the arguments at once.
            command.strRoot = pArgs[3];
            command.strDestination = pArgs[5];
        } else {
            command.kind = BackupCommandKind::Malformed;
        }
    }
    ::LocalFree(pArgs);
    return command;
}

CString CheckServiceBackupArguments(const CString& strRoot, const CString& strDestination)
{
    // Comes before the test for absolute paths, whose sentence quotes the path: a line break in it
    // would otherwise end up in the record and the event.
    if (HasControlCharacter(strRoot) || HasControlCharacter(strDestination)) {
        return L"The backup's command line holds a control character (a line break, for example).";
    }
    // The entries hold references to the parameters, which outlive the table. The root is tested
    // first, so it is the one named when both are wrong.
    const struct {
        const CString& strPath;
        LPCWSTR pszWhat;
    } paths[] = {{strRoot, L"repository root"}, {strDestination, L"backup folder"}};
    for (const auto& path : paths) {
        if (IsAbsolutePath(path.strPath)) continue;
        CString strText;
        strText.Format(L"The %ls of the backup's command line is not an absolute path: \"%ls\".", path.pszWhat,
                       path.strPath.GetString());
        return strText;
    }
    return CheckServiceBackupFolders(strRoot, strDestination);
}

namespace {

// The run and its reports; the caller's end writes the time figures.
int RunAndReport(const BackupCommandLine& command, IBackupEventSink& events)
{
    const bool bService = command.kind == BackupCommandKind::Service;
    // Answered before the lock is taken, so a malformed line gets its own exit code even while
    // another run is under way. It goes into the user's record.
    if (command.kind == BackupCommandKind::Malformed) {
        // Not quoted: it may hold anything.
        return NotStarted(L"The backup's command line is not understood: it takes --backup alone, or --backup "
                          L"--root <folder> --destination <folder>.",
                          false, events);
    }
    // Lives until the function returns, so the lock covers the checks, the backup, its record and
    // its event.
    CBackupRunLock lock;
    if (!lock.Held()) {
        // Nothing recorded: the run under way records its own result.
        BackupRunResult result;
        result.problem = BackupRunProblem::Destination;
        result.strProblem = L"Another backup run is under way.";
        events.Report(BackupEventOf(result));
        return kBackupExitBusy;
    }
    BackupJob job;
    if (bService) {
        // The folders are checked again on each run, since the task hands over the arguments as
        // they were when it was registered.
        const CString strProblem = CheckServiceBackupArguments(command.strRoot, command.strDestination);
        if (!strProblem.IsEmpty()) return NotStarted(strProblem, true, events);
        // The job comes from the two arguments; the user's settings are not read on this path.
        job = ServiceBackupJob(command.strRoot, command.strDestination);
    } else {
        // The server the program would start: its own folder's first, else
        // the one picked in the dialog; svnadmin.exe is looked for beside it.
        CString strServer = AfxGetApp()->GetProfileString(settings::kSection, settings::kServerPath);
        if (strServer.IsEmpty()) strServer = kServerFileName;
        backup_trace::CStep step("settings read");
        job = BackupJobFromSettings(strServer, ServerLogNormal);
    }
    CSilentBackupProgress progress;
    const BackupRunResult result = RunBackup(job, progress);
    // Recorded before it is reported, in the place that belongs to the kind of run. Failed runs
    // are recorded as well.
    if (bService) {
        RecordServiceBackupRun(result);
    } else {
        RecordBackupRun(result);
    }
    {
        backup_trace::CStep step("event reported");
        events.Report(BackupEventOf(result));
    }
    return ExitCodeOf(result);
}

}  // namespace

int RunBackupCommand(const BackupCommandLine& command, IBackupEventSink& events)
{
    backup_trace::Mark("command mode entered");
    // All early returns of RunAndReport come back here, so the closing mark and the flush happen
    // for runs that backed up nothing too. The lock is released by then.
    const int nExitCode = RunAndReport(command, events);
    backup_trace::Mark("command mode done");
    backup_trace::Flush();
    return nExitCode;
}
