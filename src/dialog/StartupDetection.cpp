// The start-up sequence: create the tray icon, restore the settings, find the
// server executable; after the dialog is shown, once the service manager has
// answered, take the run mode and the server's state, start the server when
// autostart asks for it, and hide into the tray when it should.
#include "dialog/DepotwardenDlg.h"

#include "BuildSettings.h"
#include "common/BackgroundCall.h"
#include "common/StartupTrace.h"
#include "dialog/Messages.h"
#include "resource.h"
#include "network/Winsock.h"
#include "settings/RunKey.h"
#include "settings/Settings.h"

namespace {

constexpr UINT kRunModePollMs = 10;

}  // namespace

BOOL CDepotwardenDlg::OnInitDialog()
{
    startup_trace::Mark("dialog initialising");
    CDialog::OnInitDialog();

    SetIcon(m_hIcon, TRUE);
    SetIcon(AfxGetApp()->LoadSmallIcon(IDR_MAINFRAME), FALSE);
    m_linkHomePage.SetURL(DW_HOMEPAGE_URL);
    m_editPort.LimitText(5);

    DWORD dwVersion = ::GetVersion();
    m_nOsMajor = LOBYTE(LOWORD(dwVersion));
    m_nOsMinor = HIBYTE(LOWORD(dwVersion));

    // The shell takes its time over a new icon: it is asked first, and what
    // the dialog shows is filled in after.
    const BOOL bTrayIcon = m_trayIcon.Create(nullptr, WM_TRAYNOTIFY, msg::kTrayInitialTip, nullptr, IDR_TRAYMENU);
    startup_trace::Mark("tray icon added");

    CWinApp* pApp = AfxGetApp();
    UpdateData(TRUE);
    m_strRepositoryRoot = pApp->GetProfileString(settings::kSection, settings::kRepositoryPath);
    UpdateData(FALSE);
    SetDlgItemText(IDC_PORT, pApp->GetProfileString(settings::kSection, settings::kListenPort));
    startup_trace::Mark("settings read");
    if (!bTrayIcon) {
        AddAboutMenuItem();
        return -1;
    }

    m_processServer.SetEvents(this);
    m_serviceServer.SetEvents(this);
    m_serviceServer.SetOwnerWindow(m_hWnd);
    m_serviceServer.SetSafetyPrompt(this);

    LocateServerExecutable();
    startup_trace::Mark("server located");

    // The run mode follows from the service manager's answer, which the
    // dialog does not wait for: until it is taken, neither run mode is
    // checked and nothing that acts on one can be used (IsBusy holds too).
    m_bAwaitingRunMode = true;
    ApplyControlLayout(LayoutBusy);
    m_chkAutorun.EnableWindow(FALSE);
    // Taken once the dialog is shown, its first message.
    PostMessage(WM_TAKE_RUN_MODE);
    startup_trace::Mark("dialog initialised");
    return TRUE;
}

LRESULT CDepotwardenDlg::OnTakeRunMode(WPARAM, LPARAM)
{
    // The dialog is shown: it is painted in full before anything else goes on.
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    TakeRunMode();
    return 0;
}

// The rest of the start-up, once the service manager has answered: the run
// mode, and in it autostart and hiding into the tray. While the answer is on
// its way, a timer looks again.
void CDepotwardenDlg::TakeRunMode()
{
    if (m_serviceServer.DetectionPending() && !m_bExitRequested) {
        ::SetTimer(m_hWnd, IDT_RUN_MODE, kRunModePollMs, nullptr);
        return;
    }
    ::KillTimer(m_hWnd, IDT_RUN_MODE);
    if (m_bExitRequested) {
        m_bAwaitingRunMode = false;
        return;
    }
    startup_trace::Mark("service manager answered");
    AddAboutMenuItem();
    // Each run mode enables the controls last, once it is in force.
    const CServiceController::ServiceInfo info = m_serviceServer.Detect();
    if (info.bExists) {
        InitServiceRunMode(info);
    } else {
        // Switching to the Service mode would fail until the service is gone.
        if (info.bBeingDeleted) MessageBox(msg::kServiceBeingRemoved, nullptr, MB_OK | MB_ICONINFORMATION);
        InitNormalRunMode();
    }
    m_chkAutorun.EnableWindow(TRUE);
    // Busy until here, so that a box the start-up shows (a missing server,
    // a refused autostart) is part of it.
    m_bAwaitingRunMode = false;
    startup_trace::Mark("run mode taken");

    // The last backup's line in the tray menu, and its balloon when it failed.
    PrepareBackupTray();

    // Winsock takes milliseconds to load, which the first Start's port check
    // would pay; with the dialog shown, a pool thread loads it meanwhile.
    RunOnPoolThread([] { StartWinsock(); });
}

// The system menu's About entry; nobody sees it before the first paint.
void CDepotwardenDlg::AddAboutMenuItem()
{
    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }
}

// The service exists: the Service run mode, showing the service's state (a
// service still starting or stopping is shown so, and its watch settles it)
// and, in the check box, its start type.
void CDepotwardenDlg::InitServiceRunMode(const CServiceController::ServiceInfo& info)
{
    m_runMode = RunModeService;
    CheckDlgButton(IDC_MODE_SERVICE, BST_CHECKED);
    CheckDlgButton(IDC_MODE_NORMAL, BST_UNCHECKED);
    m_chkAutorun.SetWindowText(msg::kAutorunService);
    PresentServerState();

    if (info.dwStartType == SERVICE_AUTO_START) {
        CheckDlgButton(IDC_AUTORUN, BST_CHECKED);
        SendMessage(WM_CLOSE);
    } else {
        CheckDlgButton(IDC_AUTORUN, BST_UNCHECKED);
    }
}

// No service: the Normal run mode. With autostart on, the Run value is
// brought in line with this start's command line and the server started.
void CDepotwardenDlg::InitNormalRunMode()
{
    m_runMode = RunModeNormal;
    CheckDlgButton(IDC_MODE_NORMAL, BST_CHECKED);

    const BOOL bAutorun = AfxGetApp()->GetProfileInt(settings::kSection, settings::kAutorun, 0) != 0;
    if (bAutorun) {
        CString strCommandLine = GetAutostartCommandLine();
        CString strStored;
        ReadRunValue(strStored);
        if (strStored != strCommandLine) EnableAutostart();
        // What a refused start leaves as it is.
        ApplyControlLayout(LayoutStopped);
        StartServerProcess(m_strRepositoryRoot);
    } else {
        DisableAutostart(false);
    }

    if (bAutorun) CheckDlgButton(IDC_AUTORUN, BST_CHECKED);

    // A refused start keeps its start-failed layout; a start on its way shows
    // itself starting.
    ShowServerState(RunModeNormal, m_processServer.State(), m_strRepositoryRoot);
    if (m_processServer.IsBusy()) {
        PresentServerState();
    } else if (!bAutorun) {
        ApplyControlLayout(LayoutStopped);
    }

    m_trayIcon.SetDefaultMenuItem(0, TRUE);
    if (bAutorun) SendMessage(WM_CLOSE);
}
