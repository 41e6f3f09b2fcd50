#include "app/BackupCommand.h"

#include <shellapi.h>

#include "backup/BackupRun.h"
#include "backup/BackupRunLock.h"
#include "backup/BackupTrace.h"
#include "backup/BackupSettings.h"
#include "settings/Settings.h"

namespace {

constexpr wchar_t kServerFileName[] = L"svnserve.exe";

}  // namespace

bool IsBackupCommandLine(LPCWSTR pszCommandLine)
{
    int nArgs = 0;
    LPWSTR* pArgs = ::CommandLineToArgvW(pszCommandLine, &nArgs);
    if (pArgs == nullptr) return false;
    const bool bBackup = nArgs == 2 && ::lstrcmpW(pArgs[1], kBackupSwitch) == 0;
    ::LocalFree(pArgs);
    return bBackup;
}

namespace {

// The run and its reports; the caller's end writes the time figures.
int RunAndReport(IBackupEventSink& events)
{
    BackupRunResult result;
    CBackupRunLock lock;
    if (!lock.Held()) {
        // Nothing recorded: the run under way records its own result.
        result.problem = BackupRunProblem::Destination;
        result.strProblem = L"Another backup run is under way.";
        events.Report(BackupEventOf(result));
        return kBackupExitBusy;
    }
    // The server the program would start: its own folder's first, else the
    // one picked in the dialog; svnadmin.exe is looked for beside it.
    CString strServer = AfxGetApp()->GetProfileString(settings::kSection, settings::kServerPath);
    if (strServer.IsEmpty()) strServer = kServerFileName;
    BackupJob job;
    {
        backup_trace::CStep step("settings read");
        job = BackupJobFromSettings(strServer, ServerLogNormal);
    }
    CSilentBackupProgress progress;
    result = RunBackup(job, progress);
    RecordBackupRun(result);
    {
        backup_trace::CStep step("event reported");
        events.Report(BackupEventOf(result));
    }
    return ExitCodeOf(result);
}

}  // namespace

int RunBackupCommand(IBackupEventSink& events)
{
    backup_trace::Mark("command mode entered");
    const int nExitCode = RunAndReport(events);
    backup_trace::Mark("command mode done");
    backup_trace::Flush();
    return nExitCode;
}
