// CDepotwardenDlg: the program's one window of substance. It owns all of the
// program's state for its working life: the repository root, the server
// executable, the run mode, the server child process, the tray icon and the
// web link. Its members are implemented in one file per concern.
#pragma once

#include <Afx.h>

#include "controls/HyperLink.h"
#include "controls/SystemTray.h"
#include "server/ServerProcess.h"
#include "server/ServiceWatch.h"

class CDepotwardenDlg : public CDialog {
public:
    explicit CDepotwardenDlg(CWnd* pParent = nullptr);
    ~CDepotwardenDlg() override;

    enum RunMode { RunModeNormal, RunModeService };
    enum ControlLayout { LayoutRunning, LayoutStopped, LayoutStartFailed };

    // Server state presentation.
    BOOL UsesHighColourIcons() const;
    void ShowServerState(RunMode mode, BOOL bRunning, const CString& strRepositoryRoot = CString());
    void ApplyControlLayout(ControlLayout layout);

    // Server executable location.
    BOOL PickServerExecutable(LPCWSTR lpszMessage);
    void LocateServerExecutable();

    // Service control.
    BOOL StartServerService();
    BOOL StopServerService();

    // Process control.
    BOOL CheckListenPort(CString& strPort);
    BOOL StartServerProcess(CString strRepositoryRoot);
    void StopServerProcess();

    // Run-mode switching.
    BOOL SwitchToServiceMode();
    BOOL SwitchToNormalMode();

    // Autostart.
    CString GetAutostartCommandLine() const;
    void EnableAutostart();
    void DisableAutostart();

    // Read-only views for the tray and tests.
    const CSystemTray& TrayIcon() const { return m_trayIcon; }
    const CHyperLink& HomePageLink() const { return m_linkHomePage; }
    const CString& RepositoryRoot() const { return m_strRepositoryRoot; }
    const CString& LastPickedFolder() const { return m_strFolder; }
    const CString& ServerPath() const { return m_strServerPath; }
    BOOL IsServiceMode() const { return m_bServiceMode; }
    const CServerProcess& ServerProcess() const { return m_processInfo; }

    // Bounds of the waits that hold the GUI thread (milliseconds).
    static DWORD s_nServerAnswerTimeout;     // a started server must greet within this
    static DWORD s_nServiceInterrogateTimeout; // start-up interrogation of a pending service

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBrowse();
    void OnStart();
    void OnRepositoryChange();
    void OnStop();
    void OnTrayExit();
    void OnTrayOpen();
    void OnExit();
    void OnAutorun();
    void OnHide();
    void OnRunMode();

    // Watching the server between operations.
    LRESULT OnServerProcessEnded(WPARAM wParam, LPARAM lParam);
    LRESULT OnServiceStatusChanged(WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR nIDEvent);

    DECLARE_MESSAGE_MAP()

    void StoreAutostartSettings(int nAutorun);

    // Start-up sequence pieces.
    void InitServiceRunMode(SC_HANDLE hService);
    void InitNormalRunMode();

    // Checks shared by the start paths and the switches.
    BOOL CheckRepositoryRootSafe();
    BOOL CheckPortFree(const CString& strPort, CString& strOwner);
    BOOL WaitForServerAnswer(const CString& strPort, CServerProcess* pProcess, CString& strReason);
    BOOL WaitForServiceAnswer(SC_HANDLE hService, const CString& strPort, CString& strReason);

    // Ends the server child process and waits, bounded, until its port is free.
    void EndServerProcess();

    // Watching.
    void WatchService();
    void StopWatchingService();
    void OnServerEndedUnexpectedly(const CString& strDetails);

    HICON m_hIcon;
    CString m_strFolder;
    CString m_strServerPath;
    CString m_strRepositoryRoot;
    CButton m_btnStop;
    CButton m_btnStart;
    CButton m_chkAutorun;
    CEdit m_editPort;
    CSystemTray m_trayIcon;
    DWORD m_nOsMajor;
    DWORD m_nOsMinor;
    BOOL m_bServiceMode;
    CHyperLink m_linkHomePage;
    CServerProcess m_processInfo;
    CString m_strServerPort;  // the port text the child process was started with

    CServiceWatch m_serviceWatch;
    bool m_bServiceStopRequested = false;
    bool m_bServiceShownRunning = false;
};

// Messages posted to the dialog by the server watches.
#define WM_SERVER_PROCESS_ENDED   (WM_APP + 1)
#define WM_SERVICE_STATUS_CHANGED (WM_APP + 2)
// Timer of the slow service poll on systems without status notifications.
#define IDT_SERVICE_POLL          1
