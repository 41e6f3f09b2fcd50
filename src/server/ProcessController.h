// CProcessController: the server as a hidden child process (the Normal run
// mode). A start creates the process and then, from a timer, waits for its
// greeting on the port (or its early end); a stop terminates it and waits,
// the same way, until it has ended and its port is free. The exit watch tells
// of a server that ends by itself.
#pragma once

#include "server/ServerController.h"
#include "server/ServerGreeting.h"
#include "server/ServerProcess.h"

class CProcessController : public CServerController {
public:
    CProcessController();
    ~CProcessController() override;  // a running server ends with it

    CServerResult Start(const ServerSettings& settings) override;
    CServerResult Stop() override;
    void Abandon() override;

    const CServerProcess& Process() const { return m_process; }

private:
    enum Phase { PhaseIdle, PhaseAwaitingGreeting, PhaseCollectingOutput, PhaseEnding, PhaseReleasingPort };

    void OnTick();
    void OnProcessEnded(WPARAM cookie);
    void AwaitGreeting();
    // The started server failed: end it, then report strReason.
    void FailStart(const CString& strReason);
    // Terminates the process and waits for its end and its port.
    void BeginEnding();
    void AwaitEnd();
    void AwaitPortRelease();
    void Finished();
    // A server that ended while running: report once its output is in.
    void CollectOutputOfUnexpectedEnd();
    CString ReasonWithOutput(const CString& strReason) const;
    void StartTicking();
    void StopTicking();

    CServerProcess m_process;
    CGreetingProbe m_probe;
    CString m_strPort;         // the port text the server was started with
    Phase m_phase = PhaseIdle;
    DWORD m_dwPhaseStart = 0;
    DWORD m_dwStartTick = 0;
    DWORD m_dwExitSeen = 0;     // when the start saw the process end (0: not yet)
    bool m_bHasFailure = false;
    CString m_strFailure;      // a failed start's reason, reported once the server is gone
    DWORD m_dwExitCode = 0;
};
