// The dots per inch a window is shown at, for what a program draws at a size
// of its own (a font in pixels): the dialog manager scales templates itself.
#pragma once

#include <windows.h>

// The window's DPI where Windows tells it per window (10, version 1607 on:
// the DPI of its monitor for a per-monitor aware program), else the system's
// (LOGPIXELSY of the screen); 96 when neither answers.
UINT AfxGetWindowDpi(HWND hWnd);

// A length designed at 96 DPI, at the given DPI.
inline int AfxScaleForDpi(int nLength96, UINT nDpi)
{
    return ::MulDiv(nLength96, static_cast<int>(nDpi), 96);
}

// Sent to the children of a per-monitor (v2) aware window after its DPI
// changed (Windows 10, version 1703 on); the SDK headers for Windows 2000
// do not name it.
#ifndef WM_DPICHANGED_AFTERPARENT
#define WM_DPICHANGED_AFTERPARENT 0x02E3
#endif
