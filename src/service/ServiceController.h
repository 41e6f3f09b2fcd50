// CServiceController: the server as the Windows service "svnserve" (the
// Service run mode). It creates, reconfigures, starts, stops and deletes the
// service, and watches it between operations so that a service that starts or
// stops behind the program's back is shown as it is. Calls that the service
// manager may hold for as long as the service takes (StartService, the stop
// control) run on a pool thread; the waits for the state that follows go on
// from timers.
#pragma once

#include <functional>
#include <memory>

#include "elevation/ElevatedOperations.h"
#include "log/ServerLogReader.h"
#include "server/ServerController.h"
#include "server/ServerGreeting.h"
#include "service/ServiceConnection.h"
#include "service/ServiceSafety.h"
#include "service/ServiceWatch.h"

class CServiceController : public CServerController {
public:
    CServiceController();
    ~CServiceController() override;

    struct ServiceInfo {
        bool bExists = false;
        DWORD dwState = 0;      // SERVICE_STOPPED ... SERVICE_PAUSED
        DWORD dwStartType = 0;  // 0 when the configuration could not be read
        // Deleted while something still holds it open (a Services console):
        // it counts as absent, and Windows removes it once that is closed.
        bool bBeingDeleted = false;
    };

    // Start-up: whether the service exists (opened with query rights only),
    // its state and its start type; one marked for deletion does not. The controller's state follows, and the
    // service is watched from then on.
    ServiceInfo Detect();
    // Starts the service manager's part of the next Detect on a pool thread,
    // so that it overlaps what the GUI thread does meanwhile (making the
    // dialog); Detect then takes its answer.
    void BeginDetect();
    // Whether the question BeginDetect asked is still unanswered, so that
    // Detect would wait for it.
    bool DetectionPending() const;
    // Whether the service exists; Failure when the manager cannot be opened.
    CServerResult Exists(bool& bExists);
    // Creates the service for these settings with their start type.
    CServerResult Create(const ServerSettings& settings);
    // Deletes the service; bExisted is false when there was none to delete.
    CServerResult Delete(bool& bExisted);
    CServerResult SetStartType(DWORD dwStartType);

    // Watching between operations: on while the Service run mode is in force.
    void Watch();
    void StopWatching();

    // The window that owns the administrator prompt of a change that needs
    // one (disabled while the elevated run works).
    void SetOwnerWindow(HWND hWnd)
    {
        m_hWndOwner = hWnd;
        m_boxPrompt = CMessageBoxSafetyPrompt(hWnd);
    }
    // Who answers the warnings of a creation or reconfiguration that this
    // copy makes itself (null: a message box owned by the owner window). An
    // elevated run asks with a box of its own.
    void SetSafetyPrompt(IServiceSafetyPrompt* pPrompt) { m_pPrompt = pPrompt; }
    // Whether a Start with these settings would have to ask for
    // administrative rights (the record differs and the user may not change it).
    bool StartNeedsElevation(const ServerSettings& settings);
    // The program the service's record names; empty when it cannot be read.
    CString ServiceProgram();

    CServerResult Start(const ServerSettings& settings) override;
    CServerResult Stop() override;
    void Abandon() override;

    // How long a stop may take before it counts as failed (milliseconds).
    static DWORD s_nStopTimeoutMs;

private:
    struct DetectedService;
    static void QueryDetection(DetectedService& out);
    std::shared_ptr<DetectedService> m_pPendingDetection;

    enum Phase {
        PhaseIdle,
        PhaseAwaitingStopped,       // a start waits for a stop still under way
        PhaseAwaitingPort,          // ... and for that service's port to be let go
        PhaseStarting,              // StartService is on its way
        PhaseAwaitingAnswer,        // the service was started: running and greeting?
        PhaseStoppingFailedStart,   // a failed start: have the service stop
        PhaseAwaitingStopAfterFailure,
        PhaseStopping,              // the stop control is on its way
        PhaseAwaitingStop,          // the stop was taken: wait for STOPPED
    };

    void OnTick();
    void SetPhase(Phase phase, UINT nTickMs);
    bool QueryStatus(SERVICE_STATUS& status, DWORD* pdwError = nullptr) const;
    void AwaitStopped();
    void AwaitPort();
    void BeginStartService();
    void OnServiceStartReturned(BOOL bStarted, DWORD dwError);
    void AwaitAnswer();
    void FailStart(const CString& strReason, bool bStopService);
    void SendStopOfFailedStart();
    void OnStopOfFailedStartReturned(BOOL bSent, DWORD dwError);
    void AwaitStopAfterFailure();
    void OnStopControlReturned(BOOL bSent, DWORD dwError);
    void AwaitStop();
    void EndOperation(ServerState state, const CServerResult& result);
    // A notification of the watch, or the slow poll where there is none.
    void OnServiceChanged(const SERVICE_STATUS* pNotified = nullptr);
    void ShowStatus(const SERVICE_STATUS& status);

    // Carries out a change of the service with the user's rights and, when
    // those do not suffice, in an elevated run of the program.
    ElevatedResult Administer(const std::function<ElevatedResult()>& change, const ElevatedRequest& request);
    // Opens the service for a start or stop. A user without the rights for
    // it (another user than the one who created the service, or one whose
    // grant failed) is offered the administrator prompt, which gives this
    // user those rights, and the opening is tried again. True when opened;
    // otherwise the connection's errors tell why, or, when the grant was
    // refused or failed, grant's reason does.
    bool OpenForDailyUse(CServiceConnection& connection, ServiceTask task, ElevatedResult& grant);
    // The executable for the service: the one given, else the one its record
    // names already, so that a user without the setting never breaks it.
    static CString ServiceExecutable(SC_HANDLE hService, const CString& strGiven);
    // The record's binary path, start type and account; false when unreadable.
    static bool ReadRecord(SC_HANDLE hService, CString& strBinaryPath, DWORD& dwStartType,
                           CString* pstrAccount = nullptr);
    // Whether the record differs from what the setup wants (or cannot be read).
    static bool RecordDiffers(SC_HANDLE hService, const ServiceSetup& setup);
    IServiceSafetyPrompt& SafetyPrompt() { return m_pPrompt != nullptr ? *m_pPrompt : m_boxPrompt; }
    // The executable the service's record names; empty when it cannot be read.
    static CString RecordedExecutable(SC_HANDLE hService);
    static bool IsExistingFile(const CString& strPath);
    static bool IsExistingFolder(const CString& strPath);

    std::shared_ptr<CServiceConnection> m_pConnection;  // of the operation in progress
    CServiceWatch m_watch;
    bool m_bWatching = false;
    bool m_bPolling = false;
    CGreetingProbe m_probe;
    CString m_strPort;
    Phase m_phase = PhaseIdle;
    DWORD m_dwPhaseStart = 0;
    DWORD m_dwAnswerStart = 0;
    bool m_bRan = false;            // the started service reached RUNNING
    bool m_bStopRequested = false;  // a stop of ours is under way or done
    CString m_strFailure;           // a failed start's reason, reported once the service is stopped
    CString m_strRunSince;          // when the service's present run began (UtcLogTime), a little early
    HWND m_hWndOwner = nullptr;
    IServiceSafetyPrompt* m_pPrompt = nullptr;
    CMessageBoxSafetyPrompt m_boxPrompt;
    bool m_bAbandoned = false;      // the program ends: nothing new begins

    // Notes that a run of the service begins (or is first seen) now.
    void NoteRunBegins();
    // The newest errors of the service's log written during the present run.
    CString LogErrorsOfThisRun(const LogQuoteLimits& limits) const;
};
