// The measured programs seen from outside: their dialog and tray icon
// appearing, a click, their end, their memory and size.
#pragma once

#include <windows.h>

#include <string>

#include "ChildProcess.h"

namespace bench {

// Milliseconds on the performance counter.
double NowMs();

// Times from t0 (NowMs) until the dialog was shown and the tray icon added;
// negative when it did not happen within dwTimeoutMs.
struct StartTimes {
    double dialogMs = -1;
    double trayMs = -1;
    HWND hDialog = nullptr;
};
StartTimes WaitForStart(const testsupport::ChildProcess& child, const wchar_t* pszCaption, double t0,
                        DWORD dwTimeoutMs);

// Asks the program to exit as its tray menu's Exit does, and terminates it
// when it has not ended after 15 s.
void EndProgram(testsupport::ChildProcess& child, HWND hDialog);

// Clicks a dialog button as a person does: the dialog gets its BN_CLICKED
// (posted, so that a handler that blocks does not block the caller).
void PostClick(HWND hDialog, int nButtonId);

// Presses Yes in the first message box with the caption that a window of
// the process shows within dwTimeoutMs; false when none showed.
bool AnswerBoxYes(DWORD dwProcessId, const wchar_t* pszCaption, DWORD dwTimeoutMs);

// Working set and peak working set of a process in bytes (psapi, loaded at
// run time); false when not available.
bool WorkingSetOf(HANDLE hProcess, SIZE_T& workingSet, SIZE_T& peak);

// Size of a file in bytes, 0 when missing.
unsigned long long FileSizeOf(const std::wstring& path);

}  // namespace bench
