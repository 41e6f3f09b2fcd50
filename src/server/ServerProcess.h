// CServerProcess: the server child process of the Normal run mode.
//
// The process runs hidden (CREATE_NO_WINDOW) inside a job object that kills it
// when the job's last handle closes, so a server never outlives Depotwarden,
// however Depotwarden ends. Its standard output and error go into a pipe that
// is read with overlapped I/O whose completion routines run on the owning
// thread during alertable waits (the dialog's message loop waits alertably),
// so the server never blocks on a full pipe and no thread of ours is needed.
// A system wait on the process handle posts a message when it ends. Nothing
// here waits: an owner that needs the end, or the last of the output, is
// told by the watch and asks OutputEnded.
#pragma once

#include <Afx.h>

#include <memory>

class CServerProcess {
public:
    CServerProcess();
    ~CServerProcess();  // ends the process (through its job) and releases everything
    CServerProcess(const CServerProcess&) = delete;
    CServerProcess& operator=(const CServerProcess&) = delete;

    // Starts the command line. On failure returns FALSE with the system's error
    // code in dwError and holds nothing. A process started before is released
    // first (not terminated: the caller stops it when it means to).
    BOOL Start(const CString& strCommandLine, DWORD& dwError);

    // TRUE while a process handle is held (started and not yet released).
    BOOL IsStarted() const;
    // TRUE when the held process has ended; its exit code goes to pExitCode.
    BOOL HasExited(DWORD* pExitCode = nullptr) const;

    // Asks the system to end the process with exit code 0 and returns at once;
    // the exit watch reports the end. FALSE with the error when the request
    // failed (a process that has already ended counts as ended).
    BOOL Terminate(DWORD* pdwError = nullptr);
    // Stops watching and releases every handle without terminating first
    // (closing the job still ends a running process). Output that has not
    // arrived yet is lost.
    void Release();
    // TRUE once every writer of the output pipe has closed it (the server and
    // anything it started), so the output is complete.
    BOOL OutputEnded() const;

    // Posts nMsg to hWnd (wParam = the watch's cookie) when the process ends.
    BOOL WatchExit(HWND hWnd, UINT nMsg);
    // Cancels the watch and waits until its callback can no longer run.
    void StopWatching();
    // Identifies the current watch; a posted message with another cookie is stale.
    WPARAM WatchCookie() const;

    // Everything read from the server's output so far (at most the last 16 KB).
    CString OutputText() const;
    // The last nLines non-empty lines of the output, joined with CR LF.
    CString OutputTail(int nLines) const;

    const PROCESS_INFORMATION& Info() const;
    DWORD ProcessId() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
