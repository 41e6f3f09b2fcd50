// The text of a window of another process. GetWindowText gives only the
// window name the system keeps, which controls such as edits do not update,
// so the window is asked with WM_GETTEXT (bounded).
#pragma once

#include <windows.h>

#include <string>

namespace testsupport {

std::wstring RemoteWindowText(HWND hWnd, DWORD dwTimeoutMs = 5000);

}  // namespace testsupport
