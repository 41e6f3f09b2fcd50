// The start-up sequence: restore the settings, create the tray icon, find the
// server executable, then find the run mode and the server's state, start the
// server when autostart asks for it, and hide into the tray when it should.
#include "dialog/DepotwardenDlg.h"

#include "BuildSettings.h"
#include "dialog/Messages.h"
#include "resource.h"
#include "server/ServiceControlManager.h"
#include "settings/RunKey.h"
#include "settings/Settings.h"

namespace {

// Frees a LocalAlloc'ed block.
struct LocalMemory {
    HLOCAL h;
    explicit LocalMemory(SIZE_T cb) : h(::LocalAlloc(LMEM_ZEROINIT, cb)) {}
    ~LocalMemory()
    {
        if (h != nullptr) ::LocalFree(h);
    }
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;
};

constexpr DWORD kConfigBufferSize = 4096;

}  // namespace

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
    SetIcon(m_hIcon, FALSE);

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

    if (!m_trayIcon.Create(nullptr, WM_TRAYNOTIFY, msg::kTrayInitialTip, nullptr, IDR_TRAYMENU)) {
        return -1;
    }

    LocateServerExecutable();

    LocalMemory config(kConfigBufferSize);
    if (config.h == nullptr) return FALSE;

    IServiceControlManager& scm = ServiceControlManager();
    CServiceHandle hSCManager(scm.OpenSCManager(nullptr, nullptr, GENERIC_READ));
    CServiceHandle hService(scm.OpenService(hSCManager, kServiceName, SERVICE_ALL_ACCESS));
    if (hService) {
        InitServiceRunMode(hService);
        auto pConfig = static_cast<LPQUERY_SERVICE_CONFIGW>(config.h);
        DWORD cbNeeded = 0;
        scm.QueryServiceConfig(hService, pConfig, kConfigBufferSize, &cbNeeded);
        if (pConfig->dwStartType == SERVICE_AUTO_START) {
            CheckDlgButton(IDC_AUTORUN, BST_CHECKED);
            SendMessage(WM_CLOSE);
        } else {
            CheckDlgButton(IDC_AUTORUN, BST_UNCHECKED);
        }
        hService.Close();
        hSCManager.Close();
        m_bServiceMode = TRUE;
        WatchService();
        return TRUE;
    }

    hSCManager.Close();
    InitNormalRunMode();
    return TRUE;
}

// The service exists: show its state. A pending state is asked again, with
// short pauses, for a few seconds at most; after that it counts as stopped.
void CDepotwardenDlg::InitServiceRunMode(SC_HANDLE hService)
{
    CheckDlgButton(IDC_MODE_SERVICE, BST_CHECKED);
    CheckDlgButton(IDC_MODE_NORMAL, BST_UNCHECKED);
    m_chkAutorun.SetWindowText(msg::kAutorunService);

    IServiceControlManager& scm = ServiceControlManager();
    SERVICE_STATUS status = {};
    DWORD dwStart = ::GetTickCount();
    for (;;) {
        scm.ControlService(hService, SERVICE_CONTROL_INTERROGATE, &status);
        if (status.dwCurrentState == SERVICE_STOPPED || status.dwCurrentState == SERVICE_RUNNING ||
            status.dwCurrentState == SERVICE_PAUSED) {
            break;
        }
        if (::GetTickCount() - dwStart >= s_nServiceInterrogateTimeout) {
            status.dwCurrentState = SERVICE_STOPPED;
            break;
        }
        ::Sleep(100);
    }

    switch (status.dwCurrentState) {
    case SERVICE_STOPPED:
        ShowServerState(RunModeService, FALSE);
        m_btnStop.EnableWindow(FALSE);
        m_bServiceShownRunning = false;
        break;
    case SERVICE_RUNNING:
        ShowServerState(RunModeService, TRUE, m_strRepositoryRoot);
        ApplyControlLayout(LayoutRunning);
        m_bServiceShownRunning = true;
        break;
    default:  // paused: the icon keeps its first look and every control stays enabled
        break;
    }
}

// No service: the Normal run mode. With autostart on, the Run value is
// brought in line with this start's command line and the server started.
void CDepotwardenDlg::InitNormalRunMode()
{
    m_btnStop.EnableWindow(FALSE);
    CheckDlgButton(IDC_MODE_NORMAL, BST_CHECKED);
    m_bServiceMode = FALSE;

    const BOOL bAutorun = AfxGetApp()->GetProfileInt(settings::kSection, settings::kAutorun, 0) != 0;
    BOOL bStarted = FALSE;
    if (bAutorun) {
        CString strCommandLine = GetAutostartCommandLine();
        CString strStored;
        ReadRunValue(strStored);
        if (strStored != strCommandLine) EnableAutostart();
        bStarted = StartServerProcess(m_strRepositoryRoot);
        if (bStarted) ApplyControlLayout(LayoutRunning);
    } else {
        DisableAutostart();
    }

    if (bAutorun) CheckDlgButton(IDC_AUTORUN, BST_CHECKED);

    if (bStarted) {
        ShowServerState(RunModeNormal, TRUE, m_strRepositoryRoot);
    } else {
        ShowServerState(RunModeNormal, FALSE);
    }

    m_trayIcon.SetDefaultMenuItem(0, TRUE);
    if (bAutorun) SendMessage(WM_CLOSE);
}
