// CElevatedRun: one operation carried out by an elevated run of this
// program, seen from the unelevated copy that asked for it. Start builds the
// command line, naming a message-only window of the run as the one to reply
// to, and has the runner start it; from then on a system wait on the run's
// handle posts a message when it ends, so the GUI thread never waits for the
// prompt or the operation. The reply (ElevatedReply.h) arrives at that
// window while the thread's messages flow; on the end's message Finish reads
// the exit code and takes the reason from the reply.
#pragma once

#include <Afx.h>

#include <memory>

#include "elevation/ElevatedOperations.h"
#include "elevation/ElevationRunner.h"

class CElevatedRun {
public:
    // Makes the reply window on the calling thread, which must be the one
    // whose messages flow while the run goes on (the GUI thread).
    CElevatedRun();
    // Stops watching; a run still going on finishes by itself, unobserved.
    ~CElevatedRun();
    CElevatedRun(const CElevatedRun&) = delete;
    CElevatedRun& operator=(const CElevatedRun&) = delete;

    // Starts the request (its reply target is chosen here) in an elevated
    // run of strExecutable. ERROR_SUCCESS: the run goes on, and nMsg is
    // posted to hWndNotify (wParam = Cookie()) once it has ended. Any other
    // code: nothing runs and nothing is left behind, in particular
    // ERROR_CANCELLED when the prompt was declined, ERROR_INVALID_PARAMETER
    // when the request does not fit a command line (see ElevatedCommandLine.h)
    // and ERROR_BUSY while an earlier run has not been finished.
    DWORD Start(const CString& strExecutable, const ElevatedRequest& request, HWND hWndNotify, UINT nMsg,
                HWND hWndOwner = nullptr, IElevationRunner& runner = ElevationRunner());

    // TRUE from a successful Start until Finish.
    BOOL IsRunning() const;
    // TRUE once the run has ended (a look, no wait).
    BOOL HasEnded() const;
    // Identifies the current run; a posted message with another cookie is stale.
    WPARAM Cookie() const;
    // The command line the run was started with (program and parameters).
    const CString& CommandLine() const;

    // The outcome of the ended run: the exit code, with the reason of the
    // reply that a window of the run's process sent with that code, else the
    // system's text for it. Releases the run. ERROR_BUSY (and nothing
    // released) while the run has not ended; ERROR_INVALID_FUNCTION when
    // nothing was started. (The message comes before the end only when the
    // system could not register the wait: then look again, e.g. on a timer.)
    ElevatedResult Finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The path of this program's executable (its own elevated runs start it).
CString OwnExecutablePath();
