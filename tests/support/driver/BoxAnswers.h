// What the tests know of the boxes that code under test shows: what a box
// showed, how the test answers it, and the script of answers queued by the
// test with the record of the boxes that came up, which both answerers keep.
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
    std::wstring text;                  // a message box's text; another dialog's labels, one a line
    HWND owner = nullptr;               // the window that owns the box
    UINT icon = 0;                      // MB_ICONEXCLAMATION, MB_ICONHAND, MB_ICONQUESTION, MB_ICONASTERISK or 0
    std::vector<std::wstring> buttons;  // a message box's button captions
    int nDefaultButton = 0;             // a message box's default button (IDOK, IDNO, ...); 0: none
    std::wstring fileName;              // a file picker's file-name field (another dialog's edit) when it came up
    std::wstring fileTypes;             // a file picker's file-type field
    bool vistaStyle = false;            // a file picker of the newer kind
};

struct Answer {
    enum Action { PressButton, TypePath, Cancel, Leave };
    Action action = PressButton;
    int nButtonId = IDOK;
    std::wstring path;

    static Answer Press(int nId = IDOK) { return Answer{PressButton, nId, {}}; }
    static Answer Pick(const std::wstring& path) { return Answer{TypePath, IDOK, path}; }
    static Answer CancelIt() { return Answer{Cancel, IDCANCEL, {}}; }
    // Recorded and left open, for the test to drive its controls itself.
    static Answer LeaveOpen() { return Answer{Leave, 0, {}}; }
};

// The answers a test queued and the boxes that came up, shared between the
// test's thread and the thread that answers; every member locks.
class AnswerScript {
public:
    void Queue(const Answer& answer);
    std::vector<ShownDialog> Shown() const;
    void ClearShown();
    size_t PendingAnswers() const;
    size_t UnexpectedCount() const;

    // The answer for a box of the kind that has come up: the next one
    // queued, or, counted as unexpected, OK for a message box and Cancel for
    // anything else.
    Answer NextAnswer(ShownKind kind);
    void Record(const ShownDialog& shown);

private:
    mutable std::mutex m_mutex;
    std::deque<Answer> m_answers;
    std::vector<ShownDialog> m_shown;
    size_t m_unexpected = 0;
};

// What a ShownDialog looks like in a failure message.
std::wstring Describe(const ShownDialog& shown);

}  // namespace testsupport
