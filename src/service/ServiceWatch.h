// CServiceWatch: tells its owner when the "svnserve" service changes state.
// Where the system has NotifyServiceStatusChangeW (Vista and later) the
// notification arrives as a callback queued to the watching thread, run in
// its alertable waits; the callback only records and posts a message, and the
// owner hands that message back to TakeNotification on the GUI thread, which
// asks for the next change. Elsewhere Start returns FALSE and the owner polls.
#pragma once

#include <Afx.h>

#include <memory>

class CServiceWatch {
public:
    CServiceWatch();
    ~CServiceWatch();
    CServiceWatch(const CServiceWatch&) = delete;
    CServiceWatch& operator=(const CServiceWatch&) = delete;

    // Opens the service (query rights) and asks for the next change away from
    // its current state; nMsg is posted to hWnd, with a cookie in wParam, when
    // it comes. FALSE when notifications are not available or the service
    // cannot be opened.
    BOOL Start(HWND hWnd, UINT nMsg);
    // Takes a posted notification. FALSE for a stale one (of a request given
    // up since); TRUE otherwise, with the status the notification reported in
    // pNotified (state 0 when it reported none), and then the watch has asked
    // for the next change, or has let go of a service that is being deleted.
    BOOL TakeNotification(WPARAM cookie, SERVICE_STATUS* pNotified = nullptr);
    void Stop();
    BOOL IsWatching() const;
    // The service's status through the watch's own handle; FALSE when it
    // cannot be read (the watch is stopped, or the service is gone).
    BOOL QueryStatus(SERVICE_STATUS& status) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
