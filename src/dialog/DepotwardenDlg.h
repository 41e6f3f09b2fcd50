// CDepotwardenDlg: the program's one window of substance and its user
// interface: it reads the controls, asks the user (boxes and pickers), and
// shows the server's state on the tray icon and the controls. The server
// itself is run by one controller per run mode (src/server), which the dialog
// owns for its working life together with the tray icon and the web link.
// Its members are implemented in one file per concern.
#pragma once

#include <Afx.h>

#include "controls/HyperLink.h"
#include "controls/SystemTray.h"
#include "repository/RepositoryCreation.h"
#include "server/ProcessController.h"
#include "service/ServiceController.h"

class CDepotwardenDlg : public CDialog, private IServerEvents, private IServiceSafetyPrompt {
public:
    explicit CDepotwardenDlg(CWnd* pParent = nullptr);
    ~CDepotwardenDlg() override;

    // Enabled controls: running, stopped, after a refused start (the run-mode
    // buttons as they were), while an operation is on its way, and all.
    enum ControlLayout { LayoutRunning, LayoutStopped, LayoutStartFailed, LayoutBusy, LayoutAllEnabled };

    // Server state presentation.
    BOOL UsesHighColourIcons() const;
    // The tray icon's picture and tip for a state of a run mode.
    void ShowServerState(RunMode mode, ServerState state, const CString& strRepositoryRoot = CString());
    void ApplyControlLayout(ControlLayout layout);
    // Both, for the state of the run mode in force.
    void PresentServerState();

    // Server executable location.
    BOOL PickServerExecutable(LPCWSTR lpszMessage);
    void LocateServerExecutable();

    // The port field's check before every server operation.
    BOOL CheckListenPort(CString& strPort);

    // Run-mode switching.
    BOOL SwitchToServiceMode();
    BOOL SwitchToNormalMode();

    // Autostart.
    CString GetAutostartCommandLine() const;
    void EnableAutostart();
    // Off: the settings, and the Run value for every user (asking for the
    // rights when a machine-wide one needs them); bForEveryUser false leaves
    // a machine-wide value alone.
    void DisableAutostart(bool bForEveryUser = true);

    // Read-only views for the tray and tests.
    const CSystemTray& TrayIcon() const { return m_trayIcon; }
    const CHyperLink& HomePageLink() const { return m_linkHomePage; }
    const CString& RepositoryRoot() const { return m_strRepositoryRoot; }
    const CString& LastPickedFolder() const { return m_strFolder; }
    const CString& ServerPath() const { return m_strServerPath; }
    RunMode CurrentRunMode() const { return m_runMode; }
    BOOL IsServiceMode() const { return m_runMode == RunModeService; }
    // The controller of the run mode in force.
    const CServerController& Server() const;
    const CServerProcess& ServerProcess() const { return m_processServer.Process(); }
    // TRUE while a start or stop is on its way or its end is being told, or
    // Exit waits for one, or a new repository is being made.
    bool IsBusy() const;
    bool IsCreatingRepository() const { return m_repositoryCreation.IsRunning(); }

    // How long Exit waits at most for service calls on their way (milliseconds).
    static DWORD s_nExitWaitMs;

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
    void OnTrayOpenLog();
    void OnTrayCopyAddress();
    void OnTrayNewRepository();
    // Start's offer of a repository for an existing root that holds none,
    // when svnadmin.exe is at hand. TRUE when the start goes on at once;
    // FALSE when it does not (the user backed out, or the start goes on
    // once the new repository exists).
    BOOL OfferRepositoryWhenNone();
    void OnExit();
    void OnAutorun();
    void OnHide();
    void OnRunMode();
    void OnTimer(UINT_PTR nIDEvent);

    DECLARE_MESSAGE_MAP()

    // IServerEvents
    void OnServerStateChanged(RunMode mode) override;
    void OnServerOperationFinished(RunMode mode, ServerOperation operation, const CServerResult& result) override;
    void OnServerStoppedUnexpectedly(RunMode mode, const CString& strDetails) override;
    // IServiceSafetyPrompt: the service's program, root or repositories that
    // others may change, or a root the service cannot see.
    bool GoOnDespite(const CString& strWarning) override;

    CServerController& Server();

    // Start-up sequence pieces.
    void InitServiceRunMode(const CServiceController::ServiceInfo& info);
    void InitNormalRunMode();

    // The Normal-mode start of Start and of autostart: the checks that ask
    // the user, then the controller. FALSE when the start was refused.
    BOOL StartServerProcess(const CString& strRepositoryRoot);
    BOOL StartServerService();
    void OnStartSucceeded();
    // Sets or clears the administrator shield on Start: a start of the
    // service that must change its record asks for administrative rights.
    void ShowStartShield();
    void OnTrayAllowFirewall();
    // The Subversion server of the run mode in force, as the firewall sees it.
    CString ServerProgramForFirewall();
    // After a start: who may commit to the root's repositories, and a log
    // that could not be prepared, in a balloon.
    void TellAboutTheStartedServer();
    void ReportStartFailure(RunMode mode, const CServerResult& result);
    void ReportStopFailure(RunMode mode, const CServerResult& result);
    void StoreAutostartSettings(int nAutorun);
    // A new repository in the root: its name asked, then svnadmin.exe run;
    // bThenStart continues a Start once it exists.
    void CreateRepository(const CString& strAdmin, bool bThenStart);
    void OnRepositoryCreationEnded(const CServerResult& result, bool bThenStart);
    // Exit: gives up what is pending and ends the dialog, at once or when
    // the service calls on their way have returned (bounded).
    void RequestExit();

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
    CHyperLink m_linkHomePage;

    RunMode m_runMode = RunModeNormal;
    CProcessController m_processServer;
    CServiceController m_serviceServer;
    CRepositoryCreation m_repositoryCreation;
    bool m_bExitRequested = false;
    bool m_bReportingOperation = false;  // the end of a start or stop is being told
    DWORD m_dwExitRequested = 0;
};

// Timer of the bounded wait of Exit for service calls on their way.
#define IDT_EXIT_WAIT 1
