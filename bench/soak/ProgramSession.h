// The real program as the soak run drives it from outside, as a person does:
// started as its own process, its main dialog found, its buttons clicked with
// BM_CLICK, its state read from the controls (no message is needed for the
// enabled state, so a busy program never holds up the reading), its boxes
// answered by the test support's box answerer, and ended with its Exit.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "ChildProcess.h"
#include "ProcessBoxAnswerer.h"

namespace soak {

// What the dialog's Start and Stop buttons show: Stop enabled and Start
// disabled while the server runs, the reverse while it is stopped, anything
// else while an operation is under way.
enum class Layout { Running, Stopped, Busy };
const wchar_t* LayoutName(Layout layout);

class ProgramSession {
public:
    ProgramSession() = default;
    // Ends the program if it still runs.
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    // Starts the program in its folder and waits until its dialog is up and
    // idle, showing the stopped server; false with the reason otherwise.
    bool Start(const std::wstring& exePath, const std::wstring& folder, DWORD dwTimeoutMs, std::wstring& error);
    // Exit as the tray menu gives it, then (after 15 s) TerminateProcess.
    void End();

    bool Running() const { return m_process.Running(); }
    DWORD ExitCode() const;
    DWORD Id() const { return m_process.Id(); }
    HANDLE Handle() const { return m_process.Handle(); }
    HWND Dialog() const { return m_hDialog; }

    // BM_CLICK on a visible, enabled control, sent with a bound; the program
    // may carry the operation on after the click has returned. False with
    // the reason when the control cannot be clicked or the click is not
    // taken within dwTimeoutMs.
    bool Click(int nId, DWORD dwTimeoutMs, std::wstring& error) const;
    Layout Shows() const;
    // Waits until the dialog shows the layout, the process ends, or the time is up.
    bool WaitForLayout(Layout layout, DWORD dwTimeoutMs) const;
    // BM_GETCHECK, sent with a short bound; false also when it is not answered.
    bool Checked(int nId) const;
    // Waits until every message posted to the dialog before has been handled
    // (the port field's modified flag, which the program never reads, is
    // set and cleared by posted messages).
    bool WaitUntilIdle(DWORD dwTimeoutMs) const;
    // The controls' state in words, for a failure report.
    std::wstring Describe() const;

    testsupport::ProcessBoxAnswerer& Boxes() { return *m_boxes; }
    // A new answerer for the process: answers queued for boxes that never
    // came are dropped, and the record starts empty.
    void ResetBoxes();

private:
    testsupport::ChildProcess m_process;
    HWND m_hDialog = nullptr;
    std::unique_ptr<testsupport::ProcessBoxAnswerer> m_boxes;
};

}  // namespace soak
