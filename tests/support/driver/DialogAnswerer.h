// Answers the dialog boxes that code under test shows (message boxes, file
// pickers, the folder picker) the way a person would: it looks at each box
// when it comes up, records what it shows, and presses a button or types a
// path and presses OK, following a script of answers queued by the test.
//
// Install it on the thread that shows the boxes (a WH_CBT hook is per
// thread); Queue and Shown may be called from any thread.
#pragma once

#include <windows.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

enum class ShownKind { MessageBox, FilePicker, FolderPicker, Other };

struct ShownDialog {
    ShownKind kind = ShownKind::Other;
    std::wstring caption;               // the box's title
    std::wstring text;                  // a message box's text
    HWND owner = nullptr;               // the window that owns the box
    UINT icon = 0;                      // MB_ICONEXCLAMATION, MB_ICONHAND, MB_ICONQUESTION, MB_ICONASTERISK or 0
    std::vector<std::wstring> buttons;  // a message box's button captions
    std::wstring fileName;              // a file picker's file-name field when it came up
    std::wstring fileTypes;             // a file picker's file-type field
    bool vistaStyle = false;            // a file picker of the newer kind
};

struct Answer {
    enum Action { PressButton, TypePath, Cancel };
    Action action = PressButton;
    int nButtonId = IDOK;
    std::wstring path;

    static Answer Press(int nId = IDOK) { return Answer{PressButton, nId, {}}; }
    static Answer Pick(const std::wstring& path) { return Answer{TypePath, IDOK, path}; }
    static Answer CancelIt() { return Answer{Cancel, IDCANCEL, {}}; }
};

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

    void Queue(const Answer& answer);
    std::vector<ShownDialog> Shown() const;
    void ClearShown();
    size_t PendingAnswers() const;
    size_t UnexpectedCount() const;

    // Windows that are never answered (the main dialog itself).
    void IgnoreWindow(HWND hWnd);

private:
    static LRESULT CALLBACK CbtHook(int nCode, WPARAM wParam, LPARAM lParam);
    static void CALLBACK OnTimer(HWND hWnd, UINT uMsg, UINT_PTR idEvent, DWORD dwTime);
    static void CALLBACK OnFolderTimer(HWND hWnd, UINT uMsg, UINT_PTR idEvent, DWORD dwTime);
    void Inspect(HWND hWnd);
    void SelectFolder(HWND hWnd);

    // A folder picker being led to its folder: the tree fills after the
    // picker shows, so the selection is asked for until it has taken.
    struct PendingFolder {
        HWND hWnd;
        std::wstring path;
        int nTries;
    };
    std::vector<PendingFolder> m_pendingFolders;

    mutable std::mutex m_mutex;
    std::deque<Answer> m_answers;
    std::vector<ShownDialog> m_shown;
    std::vector<HWND> m_ignored;
    std::vector<HWND> m_seen;
    size_t m_unexpected = 0;
    HHOOK m_hHook = nullptr;
    DWORD m_dwThreadId = 0;
};

// What a ShownDialog looks like in a failure message.
std::wstring Describe(const ShownDialog& shown);

}  // namespace testsupport
