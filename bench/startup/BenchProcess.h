// Starting the measured programs, seeing their dialog and tray icon appear,
// and ending them again.
#pragma once

#include <windows.h>

#include <string>

namespace bench {

// Milliseconds on the performance counter.
double NowMs();

// A started process; the handle is closed (the process not ended) on
// destruction.
class Child {
public:
    Child() = default;
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Starts the command line in folder dir; false when it cannot be started.
    bool Launch(const std::wstring& commandLine, const std::wstring& dir);
    bool Valid() const { return m_h != nullptr; }
    HANDLE Handle() const { return m_h; }
    DWORD Id() const { return m_pid; }
    bool WaitForExit(DWORD dwTimeoutMs) const;
    // Terminates it when it still runs and waits, bounded, for its end.
    void Kill();

private:
    HANDLE m_h = nullptr;
    DWORD m_pid = 0;
};

// The visible dialog-class top-level window of process pid with that caption.
HWND VisibleDialog(DWORD pid, const wchar_t* pszCaption);
// True once process pid's hidden "Afx:" window owns tray icon 129.
bool HasTrayIcon(DWORD pid);

// Times from t0 (NowMs) until the dialog was shown and the tray icon added;
// negative when it did not happen within dwTimeoutMs.
struct StartTimes {
    double dialogMs = -1;
    double trayMs = -1;
    HWND hDialog = nullptr;
};
StartTimes WaitForStart(const Child& child, const wchar_t* pszCaption, double t0, DWORD dwTimeoutMs);

// Asks the program to exit as its tray menu's Exit does, and terminates it
// when it has not ended after 15 s.
void EndProgram(Child& child, HWND hDialog);

// Clicks a dialog button as a person does: the dialog gets its BN_CLICKED
// (posted, so that a handler that blocks does not block the caller).
void PostClick(HWND hDialog, int nButtonId);

// Working set and peak working set of a process in bytes (psapi, loaded at
// run time); false when not available.
bool WorkingSetOf(HANDLE hProcess, SIZE_T& workingSet, SIZE_T& peak);

// Size of a file in bytes, 0 when missing.
unsigned long long FileSizeOf(const std::wstring& path);

}  // namespace bench
