// How the server's state is shown: the tray icon's picture and tip, and the
// enabled state of the dialog's controls. Both follow from the state of the
// run mode in force; nothing here keeps a state of its own.
#include "dialog/DepotwardenDlg.h"

#include "dialog/Messages.h"
#include "resource.h"
#include "elevation/Elevation.h"
#include "settings/Settings.h"

// Windows 2000 gets the 16-colour pictures; XP, Server 2003 and every later
// version the 24-bit ones.
BOOL CDepotwardenDlg::UsesHighColourIcons() const
{
    return (m_nOsMajor == 5 && m_nOsMinor != 0) || m_nOsMajor >= 6;
}

void CDepotwardenDlg::ShowServerState(RunMode mode, ServerState state, const CString& strRepositoryRoot)
{
    if (state == ServerPaused) {
        // A paused service: neither running nor stopped, as the icon first was.
        m_trayIcon.SetIcon(static_cast<HICON>(nullptr));
        m_trayIcon.SetTipText(msg::kTrayInitialTip);
        return;
    }
    // A server on its way up still has the stopped picture; one on its way
    // down still serves and keeps the running one.
    const bool bRunningPicture = state == ServerRunning || state == ServerStopping;
    UINT nIcon;
    if (bRunningPicture) {
        nIcon = UsesHighColourIcons() ? IDI_RUNNING_HICOLOR : IDI_RUNNING_16COLOR;
    } else {
        nIcon = UsesHighColourIcons() ? IDI_STOPPED_HICOLOR : IDI_STOPPED_16COLOR;
    }

    const bool bService = mode == RunModeService;
    CString strTip;
    switch (state) {
    case ServerRunning:
        strTip = CString(bService ? msg::kTipServiceRunning : msg::kTipRunning) + strRepositoryRoot;
        break;
    case ServerStarting:
        strTip = CString(bService ? msg::kTipServiceStarting : msg::kTipStarting) + strRepositoryRoot;
        break;
    case ServerStopping:
        strTip = bService ? msg::kTipServiceStopping : msg::kTipStopping;
        break;
    default:
        strTip = bService ? msg::kTipServiceStopped : msg::kTipStopped;
        break;
    }
    m_trayIcon.SetIconAndTip(nIcon, strTip);
}

void CDepotwardenDlg::ApplyControlLayout(ControlLayout layout)
{
    // One row per control: enabled in the running, stopped, start-failed,
    // busy and all-enabled layouts; -1 leaves the control as it is.
    struct Row {
        int nID;
        int running, stopped, startFailed, busy;
    };
    static const Row rows[] = {
        {IDC_START, FALSE, TRUE, TRUE, FALSE},
        {IDC_STOP, TRUE, FALSE, FALSE, FALSE},
        {IDC_REPOSITORY, FALSE, TRUE, TRUE, FALSE},
        {IDC_BROWSE, FALSE, TRUE, TRUE, FALSE},
        {IDC_PORT, FALSE, TRUE, TRUE, FALSE},
        {IDC_MODE_NORMAL, FALSE, TRUE, -1, FALSE},
        {IDC_MODE_SERVICE, FALSE, TRUE, -1, FALSE},
    };
    for (const Row& row : rows) {
        int state = TRUE;
        switch (layout) {
        case LayoutRunning:
            state = row.running;
            break;
        case LayoutStopped:
            state = row.stopped;
            break;
        case LayoutStartFailed:
            state = row.startFailed;
            break;
        case LayoutBusy:
            state = row.busy;
            break;
        case LayoutAllEnabled:
            state = TRUE;
            break;
        }
        if (state < 0) continue;
        if (CWnd* pControl = GetDlgItem(row.nID)) pControl->EnableWindow(state);
    }
}

void CDepotwardenDlg::PresentServerState()
{
    const ServerState state = Server().State();
    ShowServerState(m_runMode, state, m_strRepositoryRoot);
    switch (state) {
    case ServerRunning:
        ApplyControlLayout(LayoutRunning);
        break;
    case ServerStopped:
        ApplyControlLayout(LayoutStopped);
        break;
    case ServerStarting:
    case ServerStopping:
        ApplyControlLayout(LayoutBusy);
        break;
    case ServerPaused:
        // Start and Stop both stay usable for a paused service.
        ApplyControlLayout(LayoutAllEnabled);
        break;
    }
    ShowStartShield();
}

void CDepotwardenDlg::ShowStartShield()
{
    constexpr UINT kSetShield = 0x160C;  // BCM_SETSHIELD (comctl32 6, Vista and later)
    bool bShield = false;
    if (m_runMode == RunModeService && Server().State() == ServerStopped && !IsProcessElevated()) {
        ServerSettings settings;
        settings.strExecutable = AfxGetApp()->GetProfileString(settings::kSection, settings::kServerPath);
        settings.strRepositoryRoot = m_strRepositoryRoot;
        GetDlgItemText(IDC_PORT, settings.strPort);
        settings.dwStartType = IsDlgButtonChecked(IDC_AUTORUN) ? SERVICE_AUTO_START : SERVICE_DEMAND_START;
        bShield = m_serviceServer.StartNeedsElevation(settings);
    }
    m_btnStart.SendMessage(kSetShield, 0, bShield ? TRUE : FALSE);
}

void CDepotwardenDlg::OnDisabledControlCommand(UINT nID)
{
    if (nID != IDC_MODE_NORMAL && nID != IDC_MODE_SERVICE) return;
    ::CheckRadioButton(m_hWnd, IDC_MODE_NORMAL, IDC_MODE_SERVICE,
                       m_runMode == RunModeService ? IDC_MODE_SERVICE : IDC_MODE_NORMAL);
}
