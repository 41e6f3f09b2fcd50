// The DPI programs start with. Windows reads it at log-on and Wine at each
// program's start, from LogPixels under HKCU\Control Panel\Desktop; Wine 8
// falls back to the one under HKLM\System\CurrentControlSet\Hardware
// Profiles\Current\Software\Fonts and does not read HKCU\Software\Wine\Fonts
// for it. A program keeps the DPI it started with, so a test sets it and
// then starts one.
#pragma once

#include <windows.h>

#include <string>

namespace testsupport {

// Sets LogPixels for programs started from now on and puts back what was
// there (or removes it) when it goes.
class ScopedLogPixels {
public:
    explicit ScopedLogPixels(UINT nDpi);
    ~ScopedLogPixels();
    ScopedLogPixels(const ScopedLogPixels&) = delete;
    ScopedLogPixels& operator=(const ScopedLogPixels&) = delete;

    bool Set() const { return m_bSet; }

private:
    bool m_bHadValue = false;
    DWORD m_dwSaved = 0;
    bool m_bSet = false;
};

// Runs this test program again with the filter, the given DPI and the
// environment variable set to the DPI's number; its output goes to this
// program's. Returns its exit code (0xFFFFFFFF when it could not be run or
// did not end within a minute).
DWORD RunThisProgramAtDpi(UINT nDpi, const std::wstring& gtestFilter, const wchar_t* pszVariable);

}  // namespace testsupport
