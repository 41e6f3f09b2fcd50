// CSignalWatch: posts a message to a window once a waitable object (a
// process, a thread) is signalled, through a system wait on a pool thread,
// so that nobody waits for it. Each watch has a cookie of its own, sent as
// the message's wParam, by which a message of an earlier watch is told apart.
#pragma once

#include <windows.h>

class CSignalWatch {
public:
    CSignalWatch() = default;
    ~CSignalWatch() { Stop(); }
    CSignalWatch(const CSignalWatch&) = delete;
    CSignalWatch& operator=(const CSignalWatch&) = delete;

    // Watches h (which must stay open while watched); FALSE when the system
    // refused the wait, and then the cookie is still new.
    BOOL Start(HANDLE h, HWND hWnd, UINT nMsg);
    // Ends the watch; returns once a callback under way has finished, so no
    // message of it comes later than that.
    void Stop();
    // The current watch's cookie (kept after Stop until the next Start); 0 before any.
    WPARAM Cookie() const { return m_target.cookie; }
    bool IsWatching() const { return m_hWait != nullptr; }

private:
    // Read by the pool thread; written only while no wait is registered.
    struct Target {
        HWND hWnd = nullptr;
        UINT nMsg = 0;
        WPARAM cookie = 0;
    };
    static VOID CALLBACK OnSignaled(PVOID pContext, BOOLEAN);

    HANDLE m_hWait = nullptr;
    Target m_target;
};
