// CServiceWatch: tells the dialog when the "svnserve" service changes state.
// Where the system has NotifyServiceStatusChangeW (Vista and later) the
// notification arrives as a callback queued to the watching thread, run in
// its alertable waits, and is turned into a posted message. Elsewhere Start
// returns FALSE and the caller polls QueryServiceStatus on a slow timer.
#pragma once

#include <Afx.h>

#include <memory>

class CServiceWatch {
public:
    CServiceWatch();
    ~CServiceWatch();
    CServiceWatch(const CServiceWatch&) = delete;
    CServiceWatch& operator=(const CServiceWatch&) = delete;

    // Opens the service and asks for the next change away from its current
    // state; posts nMsg to hWnd when it comes. FALSE when notifications are not
    // available (or the service cannot be opened).
    BOOL Start(HWND hWnd, UINT nMsg);
    // Asks for the next change again (each notification is delivered once).
    BOOL Rearm();
    void Stop();
    BOOL IsWatching() const;

    // The service's current status; FALSE when it cannot be read (for example
    // because the service does not exist).
    static BOOL QueryStatus(SERVICE_STATUS& status);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
