// CDepotwardenDlg: the program's one window of substance and its user
// interface: it reads the controls, asks the user (boxes and pickers), and
// shows the server's state on the tray icon and the controls. The server
// itself is run by one controller per run mode (src/server), which the dialog
// owns for its working life together with the tray icon and the web link.
// Its members are implemented in one file per concern.
#pragma once

#include <Afx.h>

#include "backupsdialog/ServerControl.h"
#include "common/EventWindow.h"
#include "controls/HyperLink.h"
#include "controls/SystemTray.h"
#include "repository/RepositoryAccess.h"
#include "repository/RepositoryCreation.h"
#include "repository/RepositoryList.h"
#include "server/ProcessController.h"
#include "service/ServiceController.h"

#include <functional>
#include <memory>

class CDepotwardenDlg : public CDialog,
                        private IServerEvents,
                        private IServiceSafetyPrompt,
                        private IServerControl {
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
    // Stop and Start for the backups dialog's restore.
    IServerControl& ServerControl() { return *this; }
    const CServerProcess& ServerProcess() const { return m_processServer.Process(); }
    // TRUE while a start or stop is on its way or its end is being told, or
    // Exit waits for one, or a new repository is being made.
    bool IsBusy() const;
    bool IsCreatingRepository() const { return m_repositoryCreation.IsRunning(); }
    // TRUE while a search of the root's repositories is on its way (Start,
    // Copy address, the warnings after a start).
    bool IsSurveyingRoot() const { return m_nSurveys > 0; }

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
    void OnTrayUsers();
    void OnTrayBackups();
    // The tray menu's line about the last backup, and the balloon for a
    // failed or missed run.
    void PrepareBackupTray();
    // Start's offer of a repository for an existing root that holds none
    // at any depth, when svnadmin.exe is at hand. TRUE when the start goes
    // on at once; FALSE when it does not (the user backed out, or the start
    // goes on once the new repository exists).
    BOOL OfferRepositoryWhenNone(const RepositoryList& list);
    void OnExit();
    void OnAutorun();
    void OnHide();
    void OnRunMode();
    void OnTimer(UINT_PTR nIDEvent);
    // A refused click of a disabled run-mode button: its check goes back to
    // the run mode in force.
    void OnDisabledControlCommand(UINT nID) override;

    DECLARE_MESSAGE_MAP()

    // IServerEvents
    void OnServerStateChanged(RunMode mode) override;
    void OnServerOperationFinished(RunMode mode, ServerOperation operation, const CServerResult& result) override;
    void OnServerStoppedUnexpectedly(RunMode mode, const CString& strDetails) override;
    // IServiceSafetyPrompt: the service's program, root or repositories that
    // others may change, or a root the service cannot see.
    bool GoOnDespite(const CString& strWarning) override;

    CServerController& Server();

    // IServerControl: the Stop and Start buttons' paths in the run mode in
    // force; a failure of an operation that had to wait goes to done, not
    // into a box of this dialog.
    bool IsServerRunning() const override;
    void StopServer(Done done) override;
    void StartServer(Done done) override;
    // The done waiting for the operation's end (a no-op when none waits),
    // taken away so it is called once.
    Done TakeServerControlDone();

    // Start-up sequence pieces.
    LRESULT OnTakeRunMode(WPARAM, LPARAM);
    void TakeRunMode();
    void AddAboutMenuItem();
    void InitServiceRunMode(const CServiceController::ServiceInfo& info);
    void InitNormalRunMode();

    // What a search of the root found: its repositories and, when asked
    // for, their access warnings.
    struct RootSurvey {
        CString strRoot;
        RepositoryList list;
        std::vector<RepositoryAccessFinding> warnings;
    };
    // Searches the root on a pool thread; done runs on the GUI thread
    // (unless the dialog has gone). Run at once when no thread takes it.
    // Start waits for it with the messages flowing.
    void SurveyRoot(const CString& strRoot, bool bWithAccess, std::function<void(const RootSurvey&)> done);
    // Start, once the root's repositories are known.
    void ContinueStart(const RootSurvey& survey);
    void CopyAddressOf(const RootSurvey& survey);
    void ShowAccessWarnings(const std::vector<RepositoryAccessFinding>& warnings);

    // The Normal-mode start of Start and of autostart: the checks that ask
    // the user, then the controller. FALSE when the start was refused.
    BOOL StartServerProcess(const CString& strRepositoryRoot);
    BOOL StartServerService();
    void OnStartSucceeded();
    // Sets or clears the administrator shield on Start: a start of the
    // service that must change its record asks for administrative rights.
    void ShowStartShield();
    void OnTrayAllowFirewall();
    void AllowThroughFirewall();
    // Asks whether to remove the block rule and removes it on Yes; false
    // when the command must stop (a failed removal was reported, or Exit).
    bool OfferBlockRuleRemoval(const CString& strRule, const CString& strProgram);
    // The Subversion server of the run mode in force, as this program sees
    // it, and as the firewall does.
    CString ServerProgramForFirewall();
    CString FirewallViewOfServer();
    // A warning balloon when the firewall keeps clients of the server out;
    // false when it lets them in or cannot tell. bAfterAllow: what Allow
    // through the firewall could not change.
    bool WarnWhenFirewallBlocks(bool bAfterAllow = false);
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
    bool m_bAwaitingRunMode = false;  // shown, the service manager's answer not yet taken
    bool m_bStartSurveying = false;  // Start waits for its search of the root
    int m_nSurveys = 0;
    RootSurvey m_startSurvey;  // of the last Start
    std::unique_ptr<CEventWindow> m_pSurveyWindow;  // made at the first search
    bool m_bReportingOperation = false;  // the end of a start or stop is being told
    bool m_bAllowingFirewall = false;    // "Allow through the firewall" is asking or elevating
    DWORD m_dwExitRequested = 0;
    IServerControl::Done m_serverControlDone;  // of a StopServer or StartServer on its way
};

// Timer of the bounded wait of Exit for service calls on their way.
#define IDT_EXIT_WAIT 1
// Timer of the start-up's run mode while the service manager's answer is on
// its way, and the message that takes it once the dialog is shown.
#define IDT_RUN_MODE 2
#define WM_TAKE_RUN_MODE (WM_APP + 1)
