// Answers the dialog boxes that code under test shows (message boxes, file
// pickers, the folder picker) the way a person would: it looks at each box
// when it comes up, records what it shows, and presses a button or types a
// path and presses OK, following a script of answers queued by the test.
//
// Install it on the thread that shows the boxes (a WH_CBT hook is per
// thread); Queue and Shown may be called from any thread.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "BoxAnswers.h"

namespace testsupport {

class DialogAnswerer {
public:
    DialogAnswerer() = default;
    ~DialogAnswerer();
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

    // Installs the hook for the calling thread. Boxes that arrive with no
    // answer queued are recorded and answered with OK (message boxes) or
    // Cancel (pickers), and counted as unexpected.
    void Install();
    void Uninstall();
    // The same answers for the boxes of another thread (an elevated run that
    // the test runs in this process): call on that thread, and undo there.
    void InstallOnThisThreadToo();
    void UninstallFromThisThread();

    void Queue(const Answer& answer) { m_script.Queue(answer); }
    std::vector<ShownDialog> Shown() const { return m_script.Shown(); }
    void ClearShown() { m_script.ClearShown(); }
    size_t PendingAnswers() const { return m_script.PendingAnswers(); }
    size_t UnexpectedCount() const { return m_script.UnexpectedCount(); }

    // Windows that are never answered (the main dialog itself).
    void IgnoreWindow(HWND hWnd);

private:
    static LRESULT CALLBACK CbtHook(int nCode, WPARAM wParam, LPARAM lParam);
    static void CALLBACK OnTimer(HWND hWnd, UINT uMsg, UINT_PTR idEvent, DWORD dwTime);
    static void CALLBACK OnFolderTimer(HWND hWnd, UINT uMsg, UINT_PTR idEvent, DWORD dwTime);
    void ReadShownBox(HWND hWnd);
    void SelectFolder(HWND hWnd);

    // A folder picker being led to its folder: the tree fills after the
    // picker shows, so the selection is asked for until it has taken.
    struct PendingFolder {
        HWND hWnd;
        std::wstring path;
        int nTries;
    };
    std::vector<PendingFolder> m_pendingFolders;

    AnswerScript m_script;
    std::mutex m_mutex;  // guards m_pendingFolders, m_ignored and m_seen
    std::vector<HWND> m_ignored;
    std::vector<HWND> m_seen;
    HHOOK m_hHook = nullptr;
    std::vector<std::pair<DWORD, HHOOK>> m_otherHooks;  // thread id, hook
    DWORD m_dwThreadId = 0;
};

}  // namespace testsupport
