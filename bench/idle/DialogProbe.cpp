#include "DialogProbe.h"

namespace {

struct Search {
    DWORD dwProcessId;
    HWND hFound;
};

BOOL CALLBACK OnWindow(HWND hWnd, LPARAM lParam)
{
    auto* pSearch = reinterpret_cast<Search*>(lParam);
    DWORD dwId = 0;
    ::GetWindowThreadProcessId(hWnd, &dwId);
    wchar_t szClass[16] = {};
    ::GetClassNameW(hWnd, szClass, 16);
    if (dwId == pSearch->dwProcessId && lstrcmpW(szClass, L"#32770") == 0) {
        pSearch->hFound = hWnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FindDialogOf(DWORD dwProcessId)
{
    Search search = {dwProcessId, nullptr};
    ::EnumWindows(OnWindow, reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

bool ControlEnabled(HWND hDlg, int nId)
{
    HWND hControl = ::GetDlgItem(hDlg, nId);
    return hControl != nullptr && ::IsWindowEnabled(hControl);
}

bool SendButtonClick(HWND hDlg, int nId, DWORD dwTimeoutMs)
{
    DWORD_PTR result = 0;
    return ::SendMessageTimeoutW(hDlg, WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(::GetDlgItem(hDlg, nId)), SMTO_NORMAL, dwTimeoutMs,
                                 &result) != 0;
}
