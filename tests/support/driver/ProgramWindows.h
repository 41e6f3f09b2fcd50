// Another process's Depotwarden-like windows as seen from outside, without
// sending it a message (so a program that is still starting or hangs does
// not hold up the caller): its visible dialog and its notification-area icon.
#pragma once

#include <windows.h>

namespace testsupport {

// The visible dialog-class top-level window of process pid with that caption;
// nullptr when there is none.
HWND VisibleDialogOf(DWORD pid, const wchar_t* pszCaption);

// True when process pid has its notification-area icon: its hidden "Afx:"
// window owns icon 129 (a NIM_MODIFY of that pair succeeds).
bool HasTrayIcon(DWORD pid);

}  // namespace testsupport
