// CEventWindow: a hidden message-only window that runs callbacks on the
// thread that made it (the GUI thread): functions handed in from any thread
// through its mailbox, and timers. The controllers use it to continue their
// operations from the message loop instead of waiting.
#pragma once

#include <Afx.h>

#include <functional>
#include <map>
#include <memory>

// The thread-safe way into the window: other threads post through it, and
// it refuses (and frees) what arrives after the window is gone.
class CMailbox {
public:
    explicit CMailbox(HWND hWnd);
    ~CMailbox();
    CMailbox(const CMailbox&) = delete;
    CMailbox& operator=(const CMailbox&) = delete;

    // Runs fn on the window's thread from its message loop. FALSE when the
    // window is gone; fn is then dropped.
    bool Post(std::function<void()> fn);
    // Background calls not yet finished (see BackgroundCall.h).
    LONG InFlight() const { return m_nInFlight; }
    void CallStarted() { ::InterlockedIncrement(&m_nInFlight); }
    void CallEnded() { ::InterlockedDecrement(&m_nInFlight); }

private:
    friend class CEventWindow;
    void Close();

    CRITICAL_SECTION m_lock;
    HWND m_hWnd;
    volatile LONG m_nInFlight = 0;
};

class CEventWindow {
public:
    CEventWindow();  // creates the window on the calling thread
    ~CEventWindow();
    CEventWindow(const CEventWindow&) = delete;
    CEventWindow& operator=(const CEventWindow&) = delete;

    HWND Handle() const { return m_hWnd; }
    const std::shared_ptr<CMailbox>& Mailbox() const { return m_mailbox; }

    // Calls fn every nIntervalMs until KillTimer; a timer set again replaces the old one.
    void SetTimer(UINT_PTR nID, UINT nIntervalMs, std::function<void()> fn);
    void KillTimer(UINT_PTR nID);
    // Calls fn once, after nDelayMs.
    void After(UINT_PTR nID, UINT nDelayMs, std::function<void()> fn);

    // Calls fn for each message nMsg that reaches the window (posted by a
    // system callback, for example); nMsg from WM_APP on.
    void OnMessage(UINT nMsg, std::function<void(WPARAM, LPARAM)> fn);

    // The message the window receives for a posted function (lParam).
    static const UINT kRunMessage = WM_APP + 0x40;

private:
    static LRESULT CALLBACK WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR nID);

    struct Timer {
        std::function<void()> fn;
        bool bOnce;
    };

    HWND m_hWnd = nullptr;
    std::shared_ptr<CMailbox> m_mailbox;
    std::map<UINT_PTR, Timer> m_timers;
    std::map<UINT, std::function<void(WPARAM, LPARAM)>> m_handlers;
};
