// Answers the boxes that another process shows (message boxes and file
// pickers), from a thread of the test, the way a person would: a box is
// looked at once it has been on the screen for a moment, what it shows is
// recorded (caption, text, icon, owner, buttons) and a button is pressed or a
// path typed, following the answers queued by the test. Boxes that come with
// no answer queued are recorded, counted as unexpected and answered with OK
// (message boxes) or Cancel (anything else).
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "BoxAnswers.h"

namespace testsupport {

class ProcessBoxAnswerer {
public:
    // isOwnWindow tells the process's own dialogs, which are never answered.
    explicit ProcessBoxAnswerer(std::function<bool(HWND)> isOwnWindow);
    ~ProcessBoxAnswerer();
    ProcessBoxAnswerer(const ProcessBoxAnswerer&) = delete;
    ProcessBoxAnswerer& operator=(const ProcessBoxAnswerer&) = delete;

    // The process whose boxes are answered from now on (0: none).
    void Watch(DWORD dwProcessId) { m_dwProcessId = dwProcessId; }

    void Queue(const Answer& answer) { m_script.Queue(answer); }
    std::vector<ShownDialog> Shown() const { return m_script.Shown(); }
    void ClearShown() { m_script.ClearShown(); }
    size_t PendingAnswers() const { return m_script.PendingAnswers(); }
    size_t UnexpectedCount() const { return m_script.UnexpectedCount(); }
    // Waits until nCount boxes have been recorded and answered.
    bool WaitForShown(size_t nCount, DWORD dwTimeoutMs) const;

private:
    void Run();
    void Poll();
    void Respond(HWND hWnd);

    std::function<bool(HWND)> m_isOwnWindow;
    std::atomic<DWORD> m_dwProcessId{0};
    std::atomic<bool> m_bStop{false};

    struct Seen {
        HWND hWnd;
        DWORD dwFirstSeen;
        bool bAnswered;
    };
    std::vector<Seen> m_seen;  // watcher thread only

    AnswerScript m_script;
    std::thread m_thread;
};

}  // namespace testsupport
