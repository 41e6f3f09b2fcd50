// How the server's state is shown: the tray icon's picture and tip, and the
// enabled state of the dialog's controls.
#include "dialog/DepotwardenDlg.h"

#include "resource.h"

// Windows 2000 gets the 16-colour pictures; XP, Server 2003 and every later
// version the 24-bit ones.
BOOL CDepotwardenDlg::UsesHighColourIcons() const
{
    return (m_nOsMajor == 5 && m_nOsMinor != 0) || m_nOsMajor >= 6;
}

void CDepotwardenDlg::ShowServerState(RunMode mode, BOOL bRunning, const CString& strRepositoryRoot)
{
    UINT nIcon;
    if (bRunning) {
        nIcon = UsesHighColourIcons() ? IDI_RUNNING_HICOLOR : IDI_RUNNING_16COLOR;
    } else {
        nIcon = UsesHighColourIcons() ? IDI_STOPPED_HICOLOR : IDI_STOPPED_16COLOR;
    }
    m_trayIcon.SetIcon(nIcon);

    CString strTip;
    if (mode == RunModeService) {
        strTip = bRunning ? CString(L"SVNSERVE service is Running, Repository : ") + strRepositoryRoot
                          : CString(L"SVNSERVE service is Stopped");
    } else {
        strTip = bRunning ? CString(L"SVNSERVE is Running, Repository : ") + strRepositoryRoot
                          : CString(L"SVNSERVE is Stopped");
    }
    m_trayIcon.SetTipText(strTip);
}

void CDepotwardenDlg::ApplyControlLayout(ControlLayout layout)
{
    // One row per control: enabled in the running, stopped and start-failed
    // layouts; -1 leaves the control as it is.
    struct Row {
        int nID;
        int running, stopped, startFailed;
    };
    static const Row rows[] = {
        {IDC_START, FALSE, TRUE, TRUE},
        {IDC_STOP, TRUE, FALSE, FALSE},
        {IDC_REPOSITORY, FALSE, TRUE, TRUE},
        {IDC_BROWSE, FALSE, TRUE, TRUE},
        {IDC_PORT, FALSE, TRUE, TRUE},
        {IDC_MODE_NORMAL, FALSE, TRUE, -1},
        {IDC_MODE_SERVICE, FALSE, TRUE, -1},
    };
    for (const Row& row : rows) {
        int state = layout == LayoutRunning ? row.running : layout == LayoutStopped ? row.stopped : row.startFailed;
        if (state < 0) continue;
        if (CWnd* pControl = GetDlgItem(row.nID)) pControl->EnableWindow(state);
    }
}
