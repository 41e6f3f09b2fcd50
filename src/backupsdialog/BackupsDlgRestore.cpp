// "Restore...": a copy picked, the user's Yes, the server stopped, the copy
// brought in on a pool thread, the server started again if it ran, and the
// end told. Each step goes on from the end of the one before, so the dialog
// keeps answering throughout.
#include "backupsdialog/BackupsDlg.h"

#include "backup/BackupFolders.h"
#include "backup/BackupSettings.h"
#include "backupsdialog/BackupsMessages.h"
#include "backupsdialog/RestorePickDlg.h"
#include "resource.h"

// Runs on the GUI thread up to the handover to StopServer. The rest is chained through
// OnServerStoppedForRestore, AfterRestore and TellRestoreEnd, with m_restorePhase marking the step
// reached.
void CBackupsDlg::OnRestore()
{
    // A second restore must not begin while a backup or an earlier restore is under way, since
    // m_restoreJob and m_restoreResult hold one restore at a time.
    if (m_run.IsRunning() || m_restorePhase != RestorePhase::Idle) return;
    const CString strDestination = Destination();
    const std::vector<BackupCopy> copies = ListBackupCopies(strDestination);
    if (copies.empty()) return;
    CRestorePickDlg picker(copies, this);
    if (picker.DoModal() != IDOK) return;
    const BackupCopy copy = picker.Picked();

    RestoreJob job;
    job.strRoot = m_strRoot;
    job.strDestination = strDestination;
    job.strName = copy.strName;
    job.strAdmin = BackupJobFromSettings(m_strServerPath, ServerLogNormal).strAdmin;
    // The name the question gives is the one the restore uses.
    job.strAside = RestoreAsideName(m_strRoot, copy.strName);
    // Without a server control the server counts as not running, so the later steps never reach
    // through a null m_pServer.
    const bool bRunning = m_pServer != nullptr && m_pServer->IsServerRunning();
    CString strQuestion;
    // Format checks no types: the arguments must keep the order of the text's %s, %s and %ld, here
    // name, folder, revision.
    strQuestion.Format(msg::kRestoreQuestion, copy.strName.GetString(), strDestination.GetString(), copy.nYoungest);
    strQuestion += L"\r\n\r\n";
    strQuestion += bRunning ? msg::kRestoreServerStops : msg::kRestoreServerStopped;
    strQuestion += L"\r\n\r\n";
    if (KindOfPath(JoinPath(m_strRoot, copy.strName)) == PathKind::Missing) {
        strQuestion += msg::kRestoreNothingThere;
    } else {
        CString strAside;
        strAside.Format(msg::kRestoreMovesAside, job.strAside.GetString());
        strQuestion += strAside;
    }
    // No is the default button, so a stray Enter changes nothing. Up to here only locals were
    // filled, and leaving needs no undoing.
    if (MessageBox(strQuestion, nullptr, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;

    // Kept in members because the later steps run after this method has returned and its locals
    // are gone.
    m_restoreJob = job;
    m_bServerWasRunning = bRunning;
    // Set before StopServer is called: its callback may run before the call returns, and would
    // otherwise have its own phase overwritten here.
    m_restorePhase = RestorePhase::Stopping;
    ShowRunning();
    if (!bRunning) {
        // With nothing to stop, a made-up success leads into the same path as a real stop.
        OnServerStoppedForRestore(CServerResult::Success());
        return;
    }
    SetDlgItemText(IDC_BACKUP_PROGRESS, msg::kRestoreStopping);
    m_pServer->StopServer([this](const CServerResult& result) { OnServerStoppedForRestore(result); });
}

void CBackupsDlg::OnServerStoppedForRestore(const CServerResult& result)
{
    // The server did not stop, so the restore is not begun and no start is asked for. The phase
    // goes back to Idle, or OnRestore would refuse every later try.
    if (!result.Succeeded()) {
        m_restorePhase = RestorePhase::Idle;
        ShowRunning();
        SetDlgItemText(IDC_BACKUP_PROGRESS, msg::kRestoreEndedBadly);
        CString strText = msg::kRestoreNotStopped;
        // An empty reason means the owner of the server has already told the user, so only the
        // general sentence is shown.
        if (!result.Reason().IsEmpty()) strText += L"\r\n\r\n" + result.Reason();
        MessageBox(strText, nullptr, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    m_restorePhase = RestorePhase::Restoring;
    if (!m_restore.Start(m_restoreJob, m_hWnd)) {
        // Nothing was touched; the server goes back as it was.
        RestoreResult notQueued;
        // This goes through AfterRestore like a real result, so a server stopped for the restore
        // is started again here too.
        notQueued.strError = msg::kRestoreNotQueued;
        AfterRestore(notQueued);
        return;
    }
    SetDlgItemText(IDC_BACKUP_PROGRESS, m_restore.ProgressText());
}

LRESULT CBackupsDlg::OnRestoreProgress(WPARAM wParam, LPARAM)
{
    // wParam 0 reports progress; any other value reports the end, with the outcome read from
    // m_restore.
    if (wParam == 0) {
        // A progress message handled after the run has ended must not write over the text of a
        // later step.
        if (m_restore.IsRunning()) SetDlgItemText(IDC_BACKUP_PROGRESS, m_restore.ProgressText());
        return 0;
    }
    AfterRestore(m_restore.Result());
    return 0;
}

void CBackupsDlg::AfterRestore(const RestoreResult& result)
{
    // The result is copied because the server's start may end much later, and TellRestoreEnd reads
    // it only then.
    m_restoreResult = result;
    // m_bServerWasRunning was noted before the stop. A server that was not running stays so, and
    // the empty line leaves it out of the closing text.
    if (!m_bServerWasRunning) {
        TellRestoreEnd(CString());
        return;
    }
    m_restorePhase = RestorePhase::Starting;
    SetDlgItemText(IDC_BACKUP_PROGRESS, msg::kRestoreStarting);
    m_pServer->StartServer([this](const CServerResult& started) { OnServerStartedAfterRestore(started); });
}

void CBackupsDlg::OnServerStartedAfterRestore(const CServerResult& result)
{
    CString strServerLine = result.Succeeded() ? msg::kRestoreServerStarted : msg::kRestoreServerNotStarted;
    // With the reason "Port in use" the line becomes "The server was not started again.", then
    // "Port in use" on the next line.
    if (!result.Succeeded() && !result.Reason().IsEmpty()) strServerLine += L"\r\n" + result.Reason();
    TellRestoreEnd(strServerLine);
}

void CBackupsDlg::TellRestoreEnd(const CString& strServerLine)
{
    const RestoreResult& result = m_restoreResult;
    // Idle comes before the message box, which keeps this method from returning until the user
    // closes it.
    m_restorePhase = RestorePhase::Idle;
    ShowRunning();
    CString strText;
    if (result.bRestored) {
        strText.Format(msg::kRestoreSucceeded, m_restoreJob.strName.GetString(), result.nYoungest);
    } else {
        strText.Format(msg::kRestoreFailed, m_restoreJob.strName.GetString(), result.strError.GetString());
    }
    strText += L"\r\n\r\n";
    // A failed restore may still have moved the old repository, so the new place is told whatever
    // the outcome. Only a failure with nothing moved gets the "left as it was" sentence.
    if (!result.strMovedAside.IsEmpty()) {
        CString strAside;
        strAside.Format(msg::kRestoreMovedAside, result.strMovedAside.GetString());
        strText += strAside;
    } else if (!result.bRestored) {
        strText += msg::kRestoreLeftAsItWas;
    }
    if (!strServerLine.IsEmpty()) strText += L"\r\n\r\n" + strServerLine;
    SetDlgItemText(IDC_BACKUP_PROGRESS, result.bRestored ? msg::kRestoreFinished : msg::kRestoreEndedBadly);
    MessageBox(strText, nullptr, MB_OK | (result.bRestored ? MB_ICONINFORMATION : MB_ICONEXCLAMATION));
}
