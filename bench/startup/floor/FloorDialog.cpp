// The floor of the start-up benchmark: the least a Win32 dialog program with
// a notification-area icon does. Like Depotwarden it adds its icon (id 129,
// owned by a hidden "Afx:" pop-up window) while the dialog initialises and
// then shows the dialog; the tray menu's Exit command (32772), Cancel or
// closing the window end it. Built with FLOOR_VISUAL_STYLES it carries
// Depotwarden's manifest (common controls 6, DPI awareness) and initialises
// the common controls, as Depotwarden does; built with
// FLOOR_PROGRAM_RESOURCES it shows Depotwarden's own dialog template from
// Depotwarden's resources, linked in. Like Depotwarden it keeps time stamps
// of its steps when DEPOTWARDEN_STARTUP_TRACE names a file, and writes them
// there as it ends.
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

// The stamps: what the program's own start-up trace keeps, for the same
// steps, in the same file format ("ticks<TAB>step" lines).
struct Stamp {
    const char* pszStep;
    LONGLONG ticks;
};
Stamp g_stamps[8];
int g_nStamps = 0;
bool g_bTrace = false;

void Mark(const char* pszStep)
{
    if (!g_bTrace || g_nStamps == 8) return;
    for (int i = 0; i < g_nStamps; ++i) {
        if (g_stamps[i].pszStep == pszStep) return;
    }
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    g_stamps[g_nStamps++] = Stamp{pszStep, now.QuadPart};
}

void WriteStamps()
{
    wchar_t szPath[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(L"DEPOTWARDEN_STARTUP_TRACE", szPath, MAX_PATH);
    if (!g_bTrace || n == 0 || n >= MAX_PATH) return;
    HANDLE hFile = ::CreateFileW(szPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return;
    for (int i = 0; i < g_nStamps; ++i) {
        char szLine[96];
        const int nLen = wsprintfA(szLine, "%lu%09lu\t%s\r\n", static_cast<unsigned long>(g_stamps[i].ticks / 1000000000),
                                   static_cast<unsigned long>(g_stamps[i].ticks % 1000000000), g_stamps[i].pszStep);
        DWORD dwWritten = 0;
        ::WriteFile(hFile, szLine, static_cast<DWORD>(nLen), &dwWritten, nullptr);
    }
    ::CloseHandle(hFile);
}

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
    Mark("tray icon added");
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
        Mark("dialog initialising");
        AddTrayIcon(reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(hDlg, GWLP_HINSTANCE)));
        ::SetWindowTextW(hDlg, L"Floor dialog");
        Mark("dialog initialised");
        return TRUE;
    case WM_PAINT:
        Mark("first paint");
        break;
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
    g_bTrace = ::GetEnvironmentVariableW(L"DEPOTWARDEN_STARTUP_TRACE", nullptr, 0) > 1;
    Mark("program entered");
#ifdef FLOOR_VISUAL_STYLES
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    Mark("common controls ready");
#endif
    ::DialogBoxParamW(hInstance, MAKEINTRESOURCEW(FLOOR_TEMPLATE), nullptr, FloorDlgProc, 0);
    RemoveTrayIcon();
    WriteStamps();
    return 0;
}
