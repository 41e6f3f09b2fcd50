// The benchmark's floor: a minimal Win32 dialog that does nothing but wait
// for messages. With "--poll MS" a timer asks the service manager for the
// "svnserve" service's status every MS milliseconds, as monitors that poll
// do, for a figure beside the floor.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace {

constexpr int kDialogId = 100;
constexpr UINT_PTR kPollTimer = 1;
UINT g_nPollMs = 0;

void PollService()
{
    SC_HANDLE hScm = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (hScm == nullptr) return;
    SC_HANDLE hService = ::OpenServiceW(hScm, L"svnserve", SERVICE_QUERY_STATUS);
    if (hService != nullptr) {
        SERVICE_STATUS status = {};
        ::QueryServiceStatus(hService, &status);
        ::CloseServiceHandle(hService);
    }
    ::CloseServiceHandle(hScm);
}

INT_PTR CALLBACK FloorProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        if (g_nPollMs != 0) ::SetTimer(hDlg, kPollTimer, g_nPollMs, nullptr);
        return TRUE;
    case WM_TIMER:
        if (wParam == kPollTimer) PollService();
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK) ::EndDialog(hDlg, 0);
        return TRUE;
    case WM_CLOSE:
        ::EndDialog(hDlg, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR, int)
{
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    for (int i = 1; argv != nullptr && i + 1 < argc; ++i) {
        if (std::wcscmp(argv[i], L"--poll") == 0) g_nPollMs = static_cast<UINT>(std::wcstoul(argv[i + 1], nullptr, 10));
    }
    if (argv != nullptr) ::LocalFree(argv);
    return static_cast<int>(::DialogBoxParamW(hInstance, MAKEINTRESOURCEW(kDialogId), nullptr, FloorProc, 0));
}
