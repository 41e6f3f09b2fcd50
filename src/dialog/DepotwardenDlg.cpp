// Construction, destruction, data exchange, the message map and the window
// commands of the main dialog.
#include "dialog/DepotwardenDlg.h"


#include "common/StartupTrace.h"
#include "dialog/AboutDlg.h"
#include "resource.h"
#include "repository/ClientAddress.h"
#include "server/ServerGreeting.h"

DWORD CDepotwardenDlg::s_nExitWaitMs = 2000;

CDepotwardenDlg::CDepotwardenDlg(CWnd* pParent)
    : CDialog(IDD_MAIN_DIALOG, pParent),
      m_nOsMajor(0),
      m_nOsMinor(0)
{
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
    // The start-up's question to the service manager goes on while the
    // dialog is made; OnInitDialog takes the answer.
    m_serviceServer.BeginDetect();
    // The readiness check opens one of the root's repositories.
    SetRepositoryPathFinder(&RepositoryToOpen);
    startup_trace::Mark("dialog constructed");
}

CDepotwardenDlg::~CDepotwardenDlg()
{
    // A server child process ends with the program (its controller ends it);
    // a service keeps running. The tray says so just before the icon goes.
    m_processServer.SetEvents(nullptr);
    m_serviceServer.SetEvents(nullptr);
    m_processServer.Abandon();
    ShowServerState(RunModeNormal, ServerStopped);
}

CServerController& CDepotwardenDlg::Server()
{
    if (m_runMode == RunModeService) return m_serviceServer;
    return m_processServer;
}

const CServerController& CDepotwardenDlg::Server() const
{
    if (m_runMode == RunModeService) return m_serviceServer;
    return m_processServer;
}

bool CDepotwardenDlg::IsBusy() const
{
    return m_bExitRequested || m_bAwaitingRunMode || m_bReportingOperation || m_bStartSurveying ||
           Server().IsBusy() || m_repositoryCreation.IsRunning();
}

void CDepotwardenDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_REPOSITORY, m_strRepositoryRoot);
    DDX_Control(pDX, IDC_STOP, m_btnStop);
    DDX_Control(pDX, IDC_START, m_btnStart);
    DDX_Control(pDX, IDC_AUTORUN, m_chkAutorun);
    DDX_Control(pDX, IDC_PORT, m_editPort);
    DDX_Control(pDX, IDC_HOMEPAGE, m_linkHomePage);
}

BEGIN_MESSAGE_MAP(CDepotwardenDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_BROWSE, &CDepotwardenDlg::OnBrowse)
    ON_BN_CLICKED(IDC_START, &CDepotwardenDlg::OnStart)
    ON_EN_CHANGE(IDC_REPOSITORY, &CDepotwardenDlg::OnRepositoryChange)
    ON_BN_CLICKED(IDC_STOP, &CDepotwardenDlg::OnStop)
    ON_BN_CLICKED(IDCANCEL, &CDepotwardenDlg::OnCancel)
    ON_COMMAND(ID_TRAY_EXIT, &CDepotwardenDlg::OnTrayExit)
    ON_COMMAND(ID_TRAY_OPEN, &CDepotwardenDlg::OnTrayOpen)
    ON_COMMAND(ID_TRAY_OPENLOG, &CDepotwardenDlg::OnTrayOpenLog)
    ON_COMMAND(ID_TRAY_COPYADDRESS, &CDepotwardenDlg::OnTrayCopyAddress)
    ON_COMMAND(ID_TRAY_ALLOWFIREWALL, &CDepotwardenDlg::OnTrayAllowFirewall)
    ON_COMMAND(ID_TRAY_NEWREPOSITORY, &CDepotwardenDlg::OnTrayNewRepository)
    ON_COMMAND(ID_TRAY_USERS, &CDepotwardenDlg::OnTrayUsers)
    ON_COMMAND(ID_TRAY_BACKUPS, &CDepotwardenDlg::OnTrayBackups)
    ON_BN_CLICKED(IDC_EXIT, &CDepotwardenDlg::OnExit)
    ON_BN_CLICKED(IDC_AUTORUN, &CDepotwardenDlg::OnAutorun)
    ON_BN_CLICKED(IDC_HIDE, &CDepotwardenDlg::OnHide)
    ON_BN_CLICKED(IDC_MODE_NORMAL, &CDepotwardenDlg::OnRunMode)
    ON_BN_CLICKED(IDC_MODE_SERVICE, &CDepotwardenDlg::OnRunMode)
    ON_WM_TIMER()
    ON_MESSAGE(WM_TAKE_RUN_MODE, &CDepotwardenDlg::OnTakeRunMode)
END_MESSAGE_MAP()

// Esc, the close box, Alt+F4 and every WM_CLOSE only hide the dialog.
void CDepotwardenDlg::OnCancel()
{
    ShowWindow(SW_HIDE);
}

void CDepotwardenDlg::OnHide()
{
    ShowWindow(SW_HIDE);
}

// Open from the tray menu, or a double-click on the tray icon.
void CDepotwardenDlg::OnTrayOpen()
{
    ShowWindow(SW_SHOW);
}

void CDepotwardenDlg::OnExit()
{
    RequestExit();
}

void CDepotwardenDlg::OnTrayExit()
{
    RequestExit();
}

// Exit is honoured also while a start or stop is on its way: a server child
// ends at once, and calls to the service manager that cannot be cut short
// are given a little time to return, with the message loop running; so is
// svnadmin.exe making a repository, which would leave half of one if cut.
void CDepotwardenDlg::RequestExit()
{
    if (!m_bExitRequested) {
        m_bExitRequested = true;
        m_dwExitRequested = ::GetTickCount();
        m_processServer.Abandon();
        m_serviceServer.Abandon();
    }
    const bool bWaiting = m_serviceServer.HasCallsInFlight() || m_repositoryCreation.IsRunning();
    if (!bWaiting || ::GetTickCount() - m_dwExitRequested >= s_nExitWaitMs) {
        ::KillTimer(m_hWnd, IDT_EXIT_WAIT);
        EndDialog(0);
        return;
    }
    ::SetTimer(m_hWnd, IDT_EXIT_WAIT, 20, nullptr);
}

void CDepotwardenDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == IDT_EXIT_WAIT) {
        RequestExit();
        return;
    }
    if (nIDEvent == IDT_RUN_MODE) {
        TakeRunMode();
        return;
    }
    CDialog::OnTimer(nIDEvent);
}

void CDepotwardenDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

// Draws the icon centred while the dialog is minimized (through the system:
// the dialog has no minimize box); otherwise the dialog paints as usual.
void CDepotwardenDlg::OnPaint()
{
    startup_trace::Mark("first paint");
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        int cxIcon = ::GetSystemMetrics(SM_CXICON);
        int cyIcon = ::GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        int x = (rect.Width() - cxIcon + 1) / 2;
        int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CDepotwardenDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}
