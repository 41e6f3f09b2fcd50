// The tray's part in the backups: "Backups..." opens their dialog, the
// menu's line tells how the last run went, and a failed or missed run shows
// a balloon once, the next time the tray starts.
#include "dialog/DepotwardenDlg.h"

#include "backup/BackupRecord.h"
#include "backup/BackupSettings.h"
#include "backup/BackupSummary.h"
#include "backup/ServiceBackup.h"
#include "backupsdialog/BackupsDlg.h"
#include "dialog/Messages.h"
#include "resource.h"
#include "settings/Settings.h"

namespace {

ULONGLONG Now()
{
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    return FileTimeNumber(ft);
}

// The last run, the user's own or the Service mode's scheduled one.
BackupSummary CurrentBackupSummary(BackupRecord* pRecord = nullptr, bool* pbService = nullptr)
{
    bool bService = false;
    const BackupRecord record = LoadLatestBackupRecord(bService);
    const bool bScheduled =
        !AfxGetApp()->GetProfileString(settings::kBackupSection, settings::kBackupTime).IsEmpty();
    if (pRecord != nullptr) *pRecord = record;
    if (pbService != nullptr) *pbService = bService;
    return SummarizeBackup(record, Now(), bScheduled);
}

}  // namespace

void CDepotwardenDlg::OnTrayBackups()
{
    // One question at a time, as for the other boxes of the tray.
    if (m_bExitRequested || !::IsWindowEnabled(m_hWnd)) return;
    UpdateData(TRUE);
    CBackupsDlg dlg(m_strRepositoryRoot, m_strServerPath, m_runMode == RunModeService, &ServerControl(), this);
    dlg.DoModal();
}

void CDepotwardenDlg::PrepareBackupTray()
{
    m_trayIcon.SetMenuPreparer([](HMENU hMenu) {
        const BackupSummary summary = CurrentBackupSummary();
        // The line is a warning by its words; the item stays grayed, as a
        // line to read and not a command.
        ::ModifyMenuW(hMenu, ID_TRAY_LASTBACKUP, MF_BYCOMMAND | MF_STRING | MF_GRAYED, ID_TRAY_LASTBACKUP,
                      summary.strLine);
    });
    BackupRecord record;
    bool bService = false;
    const BackupSummary summary = CurrentBackupSummary(&record, &bService);
    // A failed run is told once; a missed one each time the tray starts.
    if (!summary.bWarning || (record.bReported && summary.strLine.Find(L"MISSED") < 0)) return;
    if (m_trayIcon.ShowBalloon(msg::kBackupBalloonTitle, summary.strBalloon, NIIF_WARNING)) {
        MarkLatestBackupRecordReported(record, bService);
    }
}
