/*
 * Drives the backup dialog: it loads the folder and the daily time from the profile, starts and
 * follows runs on a pool thread, and on OK brings the scheduled task into line with the controls.
 * The stored time doubles as the switch of the schedule: empty means off. Workers never touch the
 * controls; they post messages, and the handlers fetch text and results from m_run on the dialog's
 * thread. While m_restorePhase is not Idle, no backup starts and neither OK nor Cancel closes the
 * dialog.
 */
#include "backupsdialog/BackupsDlg.h"

#include "backup/BackupFolders.h"
#include "backup/BackupRecord.h"
#include "backup/BackupSettings.h"
#include "backup/BackupSummary.h"
#include "backup/ServiceBackup.h"
#include "backupsdialog/BackupsMessages.h"
#include "elevation/Elevation.h"
#include "resource.h"
#include "schedule/BackupTask.h"
#include "settings/FolderBrowser.h"
#include "settings/Settings.h"

namespace {

// Only shown as a suggestion when no time is stored; it reaches the profile when OK is pressed
// with the daily box ticked.
constexpr wchar_t kDefaultTime[] = L"02:00";

// One list line for a repository. With one revision copied, the youngest at 120 and no full check,
// the line goes on after the name and time as "1 revision copied (now at 120), checked".
CString ResultLine(const RepositoryBackup& repository, ULONGLONG nNow)
{
    const CString strWhen = DescribeRunTime(FileTimeNumber(repository.ftFinished), nNow);
    CString strLine;
    switch (repository.outcome) {
    case BackupOutcome::Succeeded:
        strLine.Format(L"%s: %s, %ld %s copied (now at %ld), %s", repository.strName.GetString(),
                       strWhen.GetString(), repository.RevisionsCopied(),
                       repository.RevisionsCopied() == 1 ? L"revision" : L"revisions", repository.nYoungest,
                       repository.bFullCheck ? L"the whole copy checked" : L"checked");
        break;
    case BackupOutcome::Failed:
        strLine = repository.strName + L": " + strWhen + L", FAILED: " + repository.strError;
        break;
    case BackupOutcome::Cancelled:
        strLine = repository.strName + L": " + strWhen + L", cancelled";
        break;
    }
    return strLine;
}

ULONGLONG Now()
{
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    return FileTimeNumber(ft);
}

// Pads both parts to two digits, so a typed "2:05" is stored as "02:05". The stored text is never
// empty, which is what marks the schedule as on.
void StoreTime(WORD wHour, WORD wMinute)
{
    CString strStored;
    strStored.Format(L"%02u:%02u", wHour, wMinute);
    AfxGetApp()->WriteProfileString(settings::kBackupSection, settings::kBackupTime, strStored);
}

}  // namespace

// Accepts one or two digits, a colon and exactly two digits, with no spaces around them. wHour and
// wMinute are written only on success, so a refused text leaves the caller's values as they were.
BOOL ParseDailyTime(const CString& strText, WORD& wHour, WORD& wMinute)
{
    const int nColon = strText.Find(L':');
    // For "2:05" the colon is at 1 and the length is 4 = 1 + 3, which passes; "2:5" has length 3
    // and fails. A text without a colon gives -1 and fails the first test. The length test also
    // keeps the minute loop below within the text.
    if (nColon < 1 || nColon > 2 || strText.GetLength() != nColon + 3) return FALSE;
    int nHour = 0;
    for (int i = 0; i < nColon; ++i) {
        if (strText[i] < L'0' || strText[i] > L'9') return FALSE;
        nHour = nHour * 10 + (strText[i] - L'0');
    }
    int nMinute = 0;
    for (int i = nColon + 1; i < nColon + 3; ++i) {
        if (strText[i] < L'0' || strText[i] > L'9') return FALSE;
        nMinute = nMinute * 10 + (strText[i] - L'0');
    }
    // Two digits reach 99 at most, so the sums cannot overflow and the range is checked once at
    // the end: "24:00" and "12:60" fail here.
    if (nHour > 23 || nMinute > 59) return FALSE;
    wHour = static_cast<WORD>(nHour);
    wMinute = static_cast<WORD>(nMinute);
    return TRUE;
}

// pServer is kept as a plain pointer, so the server control must outlive the dialog.
CBackupsDlg::CBackupsDlg(const CString& strRoot, const CString& strServerPath, bool bServiceMode,
                         IServerControl* pServer, CWnd* pParent)
    : CDialog(IDD_BACKUPS, pParent),
      m_strRoot(strRoot),
      m_strServerPath(strServerPath),
      m_bServiceMode(bServiceMode),
      m_pServer(pServer)
{
}

BEGIN_MESSAGE_MAP(CBackupsDlg, CDialog)
    ON_BN_CLICKED(IDC_BACKUP_BROWSE, &CBackupsDlg::OnBrowse)
    ON_EN_CHANGE(IDC_BACKUP_DESTINATION, &CBackupsDlg::OnDestinationChange)
    ON_BN_CLICKED(IDC_BACKUP_DAILY, &CBackupsDlg::OnDailyClicked)
    ON_BN_CLICKED(IDC_BACKUP_NOW, &CBackupsDlg::OnBackupNow)
    ON_BN_CLICKED(IDC_BACKUP_CANCEL, &CBackupsDlg::OnCancelBackup)
    ON_MESSAGE(WM_BACKUP_PROGRESS, &CBackupsDlg::OnBackupProgress)
    ON_BN_CLICKED(IDC_BACKUP_RESTORE, &CBackupsDlg::OnRestore)
    ON_MESSAGE(WM_RESTORE_PROGRESS, &CBackupsDlg::OnRestoreProgress)
END_MESSAGE_MAP()

BOOL CBackupsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CWinApp* pApp = AfxGetApp();
    SetDlgItemText(IDC_BACKUP_ROOT, m_strRoot);
    SetDlgItemText(IDC_BACKUP_DESTINATION,
                   pApp->GetProfileString(settings::kBackupSection, settings::kBackupDestination));
    const CString strTime = pApp->GetProfileString(settings::kBackupSection, settings::kBackupTime);
    SetDlgItemText(IDC_BACKUP_TIME, strTime.IsEmpty() ? CString(kDefaultTime) : strTime);
    // The tick comes from the stored time alone; the Task Scheduler is not asked whether the task
    // still exists.
    CheckDlgButton(IDC_BACKUP_DAILY, strTime.IsEmpty() ? BST_UNCHECKED : BST_CHECKED);

    m_strScheduleReason = BackupScheduleUnavailableReason();
    if (!m_strScheduleReason.IsEmpty()) {
        // Without a scheduler the tick set above is taken back, and the box is disabled so that
        // the user cannot set it again.
        CheckDlgButton(IDC_BACKUP_DAILY, BST_UNCHECKED);
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BACKUP_DAILY), FALSE);
        SetDlgItemText(IDC_BACKUP_SCHEDULE_NOTE, m_strScheduleReason);
    } else {
        SetDlgItemText(IDC_BACKUP_SCHEDULE_NOTE,
                       m_bServiceMode ? msg::kBackupScheduleNoteService : msg::kBackupScheduleNote);
    }
    // Called by hand because the time field follows the tick, which is final only after the
    // scheduler test above.
    OnDailyClicked();
    ShowVolumeWarning();
    ShowRunning();
    ShowResults();
    return TRUE;
}

void CBackupsDlg::OnBrowse()
{
    CFolderBrowser browser;
    browser.m_ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
    CString strFolder;
    // Any other answer leaves the folder in the dialog as it was.
    if (browser.Browse(m_hWnd, strFolder) != 2) return;
    SetDlgItemText(IDC_BACKUP_DESTINATION, strFolder);
}

void CBackupsDlg::OnDestinationChange()
{
    ShowVolumeWarning();
    // The Restore button depends on the copies found in the typed folder, so it is worked out
    // again at each change.
    ShowRunning();
}

CString CBackupsDlg::Destination() const
{
    CString strDestination;
    GetDlgItemText(IDC_BACKUP_DESTINATION, strDestination);
    return strDestination;
}

void CBackupsDlg::OnDailyClicked()
{
    const BOOL bDaily = IsDlgButtonChecked(IDC_BACKUP_DAILY) == BST_CHECKED;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BACKUP_TIME), bDaily);
}

void CBackupsDlg::ShowVolumeWarning()
{
    CString strDestination;
    GetDlgItemText(IDC_BACKUP_DESTINATION, strDestination);
    const bool bSameVolume =
        !strDestination.IsEmpty() && !m_strRoot.IsEmpty() && OnSameVolume(strDestination, m_strRoot);
    // The empty text matters too: it takes away a warning left from the folder typed before.
    SetDlgItemText(IDC_BACKUP_VOLUME_WARNING, bSameVolume ? msg::kBackupSameVolume : L"");
}

// Works out the three buttons from the state of the run, the restore phase and the folder, so it
// has to be called after each change of one of these. Restore also needs at least one copy in the
// folder as typed, which need not be the stored one.
void CBackupsDlg::ShowRunning()
{
    // A backup while a repository is being put back would copy it half made.
    const bool bBusy = m_run.IsRunning() || m_restorePhase != RestorePhase::Idle;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BACKUP_NOW), !bBusy);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BACKUP_CANCEL), m_run.IsRunning());
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BACKUP_RESTORE), !bBusy && !ListBackupCopies(Destination()).empty());
}

// Rebuilds the list from the latest stored record, not from m_run, so it can show results before
// this dialog has run anything. The summary comes first, then a problem if there is one, then a
// line for each repository.
void CBackupsDlg::ShowResults()
{
    HWND hList = ::GetDlgItem(m_hWnd, IDC_BACKUP_RESULTS);
    ::SendMessageW(hList, LB_RESETCONTENT, 0, 0);
    bool bService = false;
    const BackupRecord record = LoadLatestBackupRecord(bService);
    const ULONGLONG nNow = Now();
    const CString strTime = AfxGetApp()->GetProfileString(settings::kBackupSection, settings::kBackupTime);
    const BackupSummary summary = SummarizeBackup(record, nNow, !strTime.IsEmpty());
    ::SendMessageW(hList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(summary.strLine.GetString()));
    // For these two exit codes the reason is in strProblem, so it gets a line of its own.
    if (record.nExitCode == kBackupExitNotStarted || record.nExitCode == kBackupExitBusy) {
        ::SendMessageW(hList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(record.strProblem.GetString()));
    }
    for (const RepositoryBackup& repository : record.repositories) {
        const CString strLine = ResultLine(repository, nNow);
        ::SendMessageW(hList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(strLine.GetString()));
    }
    // Long lines scroll sideways.
    ::SendMessageW(hList, LB_SETHORIZONTALEXTENT, 2000, 0);
}

void CBackupsDlg::OnBackupNow()
{
    // A click that arrives while a run is going (a disabled button still
    // gets one) starts nothing.
    if (m_run.IsRunning() || m_restorePhase != RestorePhase::Idle) return;
    CString strDestination;
    GetDlgItemText(IDC_BACKUP_DESTINATION, strDestination);
    // Stored before the job is built from the settings, since the folder is not passed to the job
    // in any other way here. It stays stored even if the dialog is cancelled later.
    AfxGetApp()->WriteProfileString(settings::kBackupSection, settings::kBackupDestination, strDestination);
    BackupJob job = BackupJobFromSettings(m_strServerPath, ServerLogNormal);
    // The dialog's own root replaces whatever root the settings gave the job.
    job.strRoot = m_strRoot;
    if (!m_run.Start(job, m_hWnd)) {
        MessageBox(msg::kBackupNotStarted, nullptr, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    ShowRunning();
    // Shows the first text at once, without waiting for a posted message.
    SetDlgItemText(IDC_BACKUP_PROGRESS, m_run.ProgressText());
}

void CBackupsDlg::OnCancelBackup()
{
    // Only a request: the run may go on for a while, and the buttons change when its end message
    // arrives.
    m_run.Cancel();
    SetDlgItemText(IDC_BACKUP_PROGRESS, msg::kBackupCancelling);
}

LRESULT CBackupsDlg::OnBackupProgress(WPARAM wParam, LPARAM)
{
    if (wParam == 0) {
        // The message carries no text. The handler reads the current one, so several queued
        // messages all show the latest state, and one handled after the run has ended shows
        // nothing old.
        if (m_run.IsRunning()) SetDlgItemText(IDC_BACKUP_PROGRESS, m_run.ProgressText());
        return 0;
    }
    // The worker stores the result, clears bRunning and only then posts 1, so the result is
    // complete here and ShowRunning finds the run ended.
    const BackupRunResult result = m_run.Result();
    ShowRunning();
    CString strEnd;
    // The order decides what is told: a problem with the whole run comes before failures, and
    // failures before a cancel. A cancelled run with 1 failure among 3 repositories reads
    // "Finished: 1 of 3 repositories failed."
    if (result.problem != BackupRunProblem::None) {
        strEnd = result.strProblem;
    } else if (result.FailedCount() > 0) {
        strEnd.Format(L"Finished: %d of %d repositories failed.", result.FailedCount(),
                      static_cast<int>(result.repositories.size()));
    } else {
        strEnd = result.bCancelled ? msg::kBackupCancelled : msg::kBackupFinished;
    }
    SetDlgItemText(IDC_BACKUP_PROGRESS, strEnd);
    ShowResults();
    return 0;
}

// Changes the task first and the profile afterwards, so that after a failure the old time is still
// stored and the next OK tries the same change again. FALSE keeps the dialog open; the user has
// been told why by then.
BOOL CBackupsDlg::ApplySchedule()
{
    CWinApp* pApp = AfxGetApp();
    const CString strWasTime = pApp->GetProfileString(settings::kBackupSection, settings::kBackupTime);
    // With no scheduler available the schedule counts as off, whatever the box says.
    const bool bDaily = m_strScheduleReason.IsEmpty() && IsDlgButtonChecked(IDC_BACKUP_DAILY) == BST_CHECKED;
    IBackupTaskScheduler& scheduler = BackupTaskScheduler();
    if (!bDaily) {
        // A stored time is the sign that a task was registered. Without one nothing is removed,
        // and the Service mode shows no needless elevation prompt.
        if (!strWasTime.IsEmpty() && m_bServiceMode) {
            if (!RemoveServiceTask()) return FALSE;
        } else if (!strWasTime.IsEmpty()) {
            const HRESULT hr = scheduler.Remove();
            if (FAILED(hr)) {
                CString strText;
                strText.Format(msg::kBackupTaskNotRemoved, static_cast<unsigned long>(hr));
                MessageBox(strText, nullptr, MB_OK | MB_ICONEXCLAMATION);
                return FALSE;
            }
        }
        pApp->WriteProfileString(settings::kBackupSection, settings::kBackupTime, L"");
        // The remembered service task must go as well: RegisterServiceTask compares against it to
        // decide whether it can skip the elevated run.
        pApp->WriteProfileString(settings::kBackupSection, settings::kBackupServiceTask, L"");
        return TRUE;
    }
    CString strTime;
    GetDlgItemText(IDC_BACKUP_TIME, strTime);
    WORD wHour = 0;
    WORD wMinute = 0;
    if (!ParseDailyTime(strTime, wHour, wMinute)) {
        MessageBox(msg::kBackupTimeFormat, nullptr, MB_OK | MB_ICONEXCLAMATION);
        ::SetFocus(::GetDlgItem(m_hWnd, IDC_BACKUP_TIME));
        return FALSE;
    }
    if (m_bServiceMode) {
        if (!RegisterServiceTask(wHour, wMinute, !strWasTime.IsEmpty())) return FALSE;
        StoreTime(wHour, wMinute);
        return TRUE;
    }
    const BackupTaskDefinition task =
        MakeBackupTask(AfxGetModuleFileName(), wHour, wMinute, BackupTaskAccount::CurrentUser);
    HRESULT hr = scheduler.Register(task);
    BackupTaskDefinition readBack;
    // Read back only after a successful registration; otherwise hr keeps the error of Register for
    // the message below.
    if (SUCCEEDED(hr)) hr = scheduler.Read(readBack);
    // What the scheduler kept must be what was registered; a scheduler that
    // gives back only part of a definition (E_UNEXPECTED) is taken at its word.
    if (hr == S_OK && (BackupTaskCommandLine(readBack) != BackupTaskCommandLine(task) ||
                       readBack.wHour != wHour || readBack.wMinute != wMinute)) {
        // Turns a mismatch into an ordinary failure, so it takes the same message and return as a
        // refusal: registered for 03:00 but read back as 02:00 ends here.
        hr = E_FAIL;
    }
    if (FAILED(hr) && hr != E_UNEXPECTED) {
        CString strText;
        strText.Format(msg::kBackupTaskNotRegistered, static_cast<unsigned long>(hr));
        MessageBox(strText, nullptr, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    // The task now registered is the current user's, so the remembered service task is cleared and
    // a later switch to the Service mode registers anew.
    pApp->WriteProfileString(settings::kBackupSection, settings::kBackupServiceTask, L"");
    StoreTime(wHour, wMinute);
    return TRUE;
}

// Compares the wanted task with the one remembered in the profile and goes through the elevated
// run only when they differ. The caller stores the time; this method stores the task text.
BOOL CBackupsDlg::RegisterServiceTask(WORD wHour, WORD wMinute, bool bWasOn)
{
    CWinApp* pApp = AfxGetApp();
    CString strDestination;
    GetDlgItemText(IDC_BACKUP_DESTINATION, strDestination);
    // The task as the elevated run registers it for this program: when it
    // is the one registered already, nobody is asked again.
    CString strTask;
    // The time goes in front of the command line so that a change from 02:00 to 03:00 alone
    // already makes the text differ.
    strTask.Format(L"%02u:%02u ", wHour, wMinute);
    strTask += BackupTaskCommandLine(MakeBackupTask(AfxGetModuleFileName(), wHour, wMinute,
                                                    BackupTaskAccount::LocalService, m_strRoot, strDestination));
    // Both tests are needed: the same text counts only while the schedule was on.
    if (bWasOn && pApp->GetProfileString(settings::kBackupSection, settings::kBackupServiceTask) == strTask) {
        return TRUE;
    }
    // What the elevated run would refuse is said before its prompt.
    const CString strProblem = strDestination.IsEmpty() ? CString(msg::kBackupNoFolder)
                                                        : CheckServiceBackupFolders(m_strRoot, strDestination);
    if (!strProblem.IsEmpty()) {
        MessageBox(strProblem, nullptr, MB_OK | MB_ICONEXCLAMATION);
        ::SetFocus(::GetDlgItem(m_hWnd, IDC_BACKUP_DESTINATION));
        return FALSE;
    }
    BackupTaskSetup setup;
    setup.strRoot = m_strRoot;
    setup.strDestination = strDestination;
    setup.wHour = wHour;
    setup.wMinute = wMinute;
    const ElevatedResult result = RunElevated(elevated::RegisterBackupTask(setup), m_hWnd);
    if (!result.Succeeded()) {
        MessageBox(result.strReason, nullptr, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    // Written only after success: had the prompt been refused, a text stored earlier would make
    // the next OK skip the registration.
    pApp->WriteProfileString(settings::kBackupSection, settings::kBackupServiceTask, strTask);
    return TRUE;
}

BOOL CBackupsDlg::RemoveServiceTask()
{
    // The profile is left alone here; ApplySchedule clears the time and the task text once this
    // returns TRUE.
    const ElevatedResult result = RunElevated(elevated::RemoveBackupTask(), m_hWnd);
    if (!result.Succeeded()) {
        MessageBox(result.strReason, nullptr, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    return TRUE;
}

void CBackupsDlg::OnOK()
{
    // A restore ends what it began (the server started again) before the
    // dialog may go.
    if (m_restorePhase != RestorePhase::Idle) return;
    CString strDestination;
    GetDlgItemText(IDC_BACKUP_DESTINATION, strDestination);
    // An empty folder is let through, so the dialog can be closed without one; in the Service mode
    // a daily schedule that has to be registered still asks for it.
    if (!strDestination.IsEmpty() && PathsOverlap(strDestination, m_strRoot)) {
        MessageBox(msg::kBackupInsideRoot, nullptr, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    AfxGetApp()->WriteProfileString(settings::kBackupSection, settings::kBackupDestination, strDestination);
    // The folder is stored by now, even when the schedule fails and the dialog stays open.
    if (!ApplySchedule()) return;
    // Comes after the schedule, so an OK that is turned down does not stop a run still going.
    m_run.Cancel();
    EndDialog(IDOK);
}

void CBackupsDlg::OnCancel()
{
    // Escape and the close box come here as well, so they do nothing until the restore is back at
    // Idle.
    if (m_restorePhase != RestorePhase::Idle) return;
    // A run still going is asked to stop; it records what it has done.
    m_run.Cancel();
    CDialog::OnCancel();
}
