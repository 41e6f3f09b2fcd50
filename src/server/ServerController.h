// CServerController: runs the Subversion server in one run mode. The two
// implementations, CProcessController (a child process) and
// CServiceController (the "svnserve" service), each own their handles, their
// watch and their waits. Nothing here blocks the GUI thread: an operation that
// has to wait goes on from timers and system callbacks and reports its end
// through IServerEvents.
#pragma once

#include <Afx.h>

#include "common/EventWindow.h"
#include "common/ServerResult.h"
#include "log/ServerLogLocation.h"
#include "server/ServerTypes.h"

// What a controller tells its owner (the dialog); called on the GUI thread.
class IServerEvents {
public:
    // The state to show changed: an operation moved on, or the server
    // changed by itself or behind the program's back.
    virtual void OnServerStateChanged(RunMode mode) = 0;
    // A Start or Stop that was in progress has ended.
    virtual void OnServerOperationFinished(RunMode mode, ServerOperation operation,
                                           const CServerResult& result) = 0;
    // The server stopped without a Stop of ours; strDetails says how (a
    // heading line, then what the server reported, if anything).
    virtual void OnServerStoppedUnexpectedly(RunMode mode, const CString& strDetails) = 0;

protected:
    ~IServerEvents() = default;
};

class CServerController {
public:
    explicit CServerController(RunMode mode);
    virtual ~CServerController();
    CServerController(const CServerController&) = delete;
    CServerController& operator=(const CServerController&) = delete;

    RunMode Mode() const { return m_mode; }
    ServerState State() const { return m_state; }
    // TRUE while a Start or Stop of ours is in progress.
    bool IsBusy() const { return m_nOperation != kNoOperation; }
    void SetEvents(IServerEvents* pEvents) { m_pEvents = pEvents; }

    // Starts the server. A refusal comes back at once, before anything
    // changed; otherwise the result is InProgress, the state Starting, and
    // OnServerOperationFinished reports the outcome.
    virtual CServerResult Start(const ServerSettings& settings) = 0;
    // Stops the server: the same pattern. A server that does not run gives
    // Success at once.
    virtual CServerResult Stop() = 0;
    // The program ends: what is pending is given up without reports.
    virtual void Abandon() = 0;
    // Calls still running on pool threads (they cannot be cut short); an
    // owner that ends may wait a little for them, with its messages flowing.
    bool HasCallsInFlight() const { return m_window.Mailbox()->InFlight() > 0; }

    // The log the server of the last start writes (empty: none), and what
    // went wrong preparing it (the server then ran without one).
    const CString& LogPath() const { return m_strLogPath; }
    const CString& LogProblem() const { return m_strLogProblem; }

    // A started server must answer within this (milliseconds).
    static DWORD s_nAnswerTimeoutMs;

protected:
    void SetState(ServerState state);
    void BeginOperation(ServerOperation operation) { m_nOperation = operation; }
    // Ends the operation in progress and reports it.
    void FinishOperation(const CServerResult& result);
    ServerOperation CurrentOperation() const { return static_cast<ServerOperation>(m_nOperation); }
    void ReportUnexpectedStop(const CString& strDetails);
    // Milliseconds since dwStart.
    static DWORD Since(DWORD dwStart) { return ::GetTickCount() - dwStart; }

    // Prepares the scope's log for a start (rotating the previous one) and
    // returns the command line with its option, or unchanged when the log
    // cannot be used; LogPath and LogProblem tell.
    CString WithServerLog(const CString& strCommandLine, ServerLogScope scope);

    CEventWindow m_window;
    CString m_strLogPath;
    CString m_strLogProblem;

private:
    static const int kNoOperation = -1;

    RunMode m_mode;
    ServerState m_state = ServerStopped;
    int m_nOperation = kNoOperation;
    IServerEvents* m_pEvents = nullptr;
};
