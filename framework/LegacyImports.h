// Stand-ins for the kernel32 functions that the static MinGW runtime calls but
// Windows 2000 lacks (see LegacyImports.cpp for why they exist). The runtime
// reaches them through its import pointers; the emulations are declared here
// so that tests can run them on systems that have the real functions.
#pragma once

#include <windows.h>

// Declared by the system headers for XP and later only.
#ifndef GET_MODULE_HANDLE_EX_FLAG_PIN
#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x1
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x2
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x4
#endif

namespace afx_legacy {

// GetTickCount64 from the 32-bit tick count: lastTick is the previous
// 64-bit reading, and a 32-bit reading below its low half means the counter
// wrapped (about every 49.7 days) since then.
ULONGLONG ExtendTickCount(ULONGLONG lastTick, DWORD dwTickNow);

// GetTickCount64 built on GetTickCount and ExtendTickCount. It sees every
// wrap as long as it is called at least once per 49.7 days.
ULONGLONG WINAPI EmulatedGetTickCount64();

// GetModuleHandleExW built on VirtualQuery, GetModuleHandleW and LoadLibraryW:
// the module that holds an address (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
// or has a name, with one more reference unless
// GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT is given.
BOOL WINAPI EmulatedGetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);

}  // namespace afx_legacy

// Referenced by the application class, so that every program that has an
// application object links the stand-ins.
extern "C" const int afxLegacyImportsLinked;
