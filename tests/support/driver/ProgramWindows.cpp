#include "ProgramWindows.h"

#include <shellapi.h>

#include "WindowActions.h"

namespace testsupport {

namespace {

constexpr UINT kTrayIconId = 129;

}  // namespace

HWND VisibleDialogOf(DWORD pid, const wchar_t* pszCaption)
{
    for (HWND hWnd : TopLevelWindowsOf(pid, L"#32770")) {
        // GetWindowText reads the name the system keeps; it sends nothing.
        if (::IsWindowVisible(hWnd) && WindowText(hWnd) == pszCaption) return hWnd;
    }
    return nullptr;
}

bool HasTrayIcon(DWORD pid)
{
    for (HWND hWnd : TopLevelWindowsOf(pid)) {
        if (::IsWindowVisible(hWnd) || ClassName(hWnd).compare(0, 4, L"Afx:") != 0) continue;
        NOTIFYICONDATAW nid = {};
        nid.cbSize = sizeof(nid);
        nid.hWnd = hWnd;
        nid.uID = kTrayIconId;
        if (::Shell_NotifyIconW(NIM_MODIFY, &nid)) return true;
    }
    return false;
}

}  // namespace testsupport
