// A GUI thread of its own for the code under test. The test thread acts on
// the windows of that thread with real window messages, as a person would,
// while the boxes and pickers that the code shows are answered on the GUI
// thread by its DialogAnswerer.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

#include "DialogAnswerer.h"

namespace testsupport {

class GuiThread {
public:
    GuiThread() = default;
    ~GuiThread();
    GuiThread(const GuiThread&) = delete;
    GuiThread& operator=(const GuiThread&) = delete;

    // Starts the thread and runs body on it, after the answerer was installed
    // there. Returns once the thread can take Invoke calls.
    void Start(std::function<void()> body);

    // Runs fn on the GUI thread and waits for it. It runs from whatever message
    // loop the thread is in, a message box's included.
    void Invoke(const std::function<void()>& fn);

    // Waits until every message posted to the GUI thread before this call has
    // been handled.
    void Flush();

    // Waits for the body to return; FALSE on time-out.
    bool Join(DWORD dwTimeoutMs);
    bool Running() const { return m_bRunning; }
    DWORD ThreadId() const { return m_dwThreadId; }

    DialogAnswerer& Answerer() { return m_answerer; }

private:
    static LRESULT CALLBACK InvokeWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

    std::thread m_thread;
    DialogAnswerer m_answerer;
    HWND m_hInvokeWnd = nullptr;
    DWORD m_dwThreadId = 0;
    std::atomic<bool> m_bRunning{false};
    HANDLE m_hDone = nullptr;
};

// Polls pred every 20 ms until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& pred, DWORD dwTimeoutMs);

}  // namespace testsupport
