// The start-up sequence: restore the settings, create the tray icon, find the
// server executable, then find the run mode and the server's state, start the
// server when autostart asks for it, and hide into the tray when it should.
#include "dialog/DepotwardenDlg.h"

#include "BuildSettings.h"
#include "dialog/Messages.h"
#include "resource.h"
#include "settings/RunKey.h"
#include "settings/Settings.h"

BOOL CDepotwardenDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(AfxGetApp()->LoadSmallIcon(IDR_MAINFRAME), FALSE);

    m_linkHomePage.SetURL(DW_HOMEPAGE_URL);
    m_editPort.LimitText(5);

    DWORD dwVersion = ::GetVersion();
    m_nOsMajor = LOBYTE(LOWORD(dwVersion));
    m_nOsMinor = HIBYTE(LOWORD(dwVersion));

    CWinApp* pApp = AfxGetApp();
    UpdateData(TRUE);
    m_strRepositoryRoot = pApp->GetProfileString(settings::kSection, settings::kRepositoryPath);
    UpdateData(FALSE);
    SetDlgItemText(IDC_PORT, pApp->GetProfileString(settings::kSection, settings::kListenPort));

    m_processServer.SetEvents(this);
    m_serviceServer.SetEvents(this);
    m_serviceServer.SetOwnerWindow(m_hWnd);
    m_serviceServer.SetSafetyPrompt(this);

    if (!m_trayIcon.Create(nullptr, WM_TRAYNOTIFY, msg::kTrayInitialTip, nullptr, IDR_TRAYMENU)) {
        return -1;
    }

    LocateServerExecutable();

    const CServiceController::ServiceInfo info = m_serviceServer.Detect();
    if (info.bExists) {
        InitServiceRunMode(info);
    } else {
        InitNormalRunMode();
    }
    return TRUE;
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
    m_btnStop.EnableWindow(FALSE);
    CheckDlgButton(IDC_MODE_NORMAL, BST_CHECKED);

    const BOOL bAutorun = AfxGetApp()->GetProfileInt(settings::kSection, settings::kAutorun, 0) != 0;
    if (bAutorun) {
        CString strCommandLine = GetAutostartCommandLine();
        CString strStored;
        ReadRunValue(strStored);
        if (strStored != strCommandLine) EnableAutostart();
        StartServerProcess(m_strRepositoryRoot);
    } else {
        DisableAutostart(false);
    }

    if (bAutorun) CheckDlgButton(IDC_AUTORUN, BST_CHECKED);

    // A refused start keeps its start-failed layout; a start on its way shows
    // itself starting.
    ShowServerState(RunModeNormal, m_processServer.State(), m_strRepositoryRoot);
    if (m_processServer.IsBusy()) PresentServerState();

    m_trayIcon.SetDefaultMenuItem(0, TRUE);
    if (bAutorun) SendMessage(WM_CLOSE);
}
