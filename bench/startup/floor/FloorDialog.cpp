// The floor of the start-up benchmark: the least a Win32 dialog program with
// a notification-area icon does. Like Depotwarden it adds its icon (id 129,
// owned by a hidden "Afx:" pop-up window) while the dialog initialises and
// then shows the dialog; the tray menu's Exit command (32772), Cancel or
// closing the window end it. Built with FLOOR_VISUAL_STYLES it carries
// Depotwarden's manifest (common controls 6, DPI awareness) and initialises
// the common controls, as Depotwarden does; built with
// FLOOR_PROGRAM_RESOURCES it shows Depotwarden's own dialog template from
// Depotwarden's resources, linked in.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include "FloorDialog.h"
#ifdef FLOOR_PROGRAM_RESOURCES
#include "resource.h"
#define FLOOR_TEMPLATE IDD_MAIN_DIALOG
#define FLOOR_EXIT_BUTTON IDC_EXIT
#else
#define FLOOR_TEMPLATE IDD_FLOOR
#define FLOOR_EXIT_BUTTON IDCANCEL
#endif

namespace {

constexpr UINT kTrayIconId = 129;
constexpr UINT kTrayCallback = WM_USER + 10;
constexpr WPARAM kExitCommand = 32772;

HWND g_hTray = nullptr;

LRESULT CALLBACK TrayWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

void AddTrayIcon(HINSTANCE hInstance)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = TrayWndProc;
    wc.hInstance = hInstance;
    wc.lpszClassName = L"Afx:floor";
    ::RegisterClassW(&wc);
    g_hTray = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, hInstance, nullptr);

    NOTIFYICONDATAW nid = {};
    nid.cbSize = sizeof(nid);
    nid.hWnd = g_hTray;
    nid.uID = kTrayIconId;
    nid.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    nid.uCallbackMessage = kTrayCallback;
    nid.hIcon = ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
    lstrcpynW(nid.szTip, L"Floor dialog", 64);
    ::Shell_NotifyIconW(NIM_ADD, &nid);
}

void RemoveTrayIcon()
{
    NOTIFYICONDATAW nid = {};
    nid.cbSize = sizeof(nid);
    nid.hWnd = g_hTray;
    nid.uID = kTrayIconId;
    ::Shell_NotifyIconW(NIM_DELETE, &nid);
    ::DestroyWindow(g_hTray);
}

INT_PTR CALLBACK FloorDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG:
        AddTrayIcon(reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(hDlg, GWLP_HINSTANCE)));
        ::SetWindowTextW(hDlg, L"Floor dialog");
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK || LOWORD(wParam) == FLOOR_EXIT_BUTTON ||
            wParam == kExitCommand) {
            ::EndDialog(hDlg, 0);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR, int)
{
#ifdef FLOOR_VISUAL_STYLES
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
#endif
    ::DialogBoxParamW(hInstance, MAKEINTRESOURCEW(FLOOR_TEMPLATE), nullptr, FloorDlgProc, 0);
    RemoveTrayIcon();
    return 0;
}
