#include "Dpi.h"

UINT AfxGetWindowDpi(HWND hWnd)
{
    // Looked up at run time: older Windows has no such function.
    typedef UINT(WINAPI * GetDpiForWindowProc)(HWND);
    static const GetDpiForWindowProc s_pfnGetDpiForWindow = reinterpret_cast<GetDpiForWindowProc>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (s_pfnGetDpiForWindow != nullptr && hWnd != nullptr) {
        const UINT nDpi = s_pfnGetDpiForWindow(hWnd);
        if (nDpi != 0) return nDpi;
    }
    HDC hdc = ::GetDC(nullptr);
    const int nDpi = hdc != nullptr ? ::GetDeviceCaps(hdc, LOGPIXELSY) : 0;
    if (hdc != nullptr) ::ReleaseDC(nullptr, hdc);
    return nDpi > 0 ? static_cast<UINT>(nDpi) : 96;
}
