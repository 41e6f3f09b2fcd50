// Why this file exists: a program looks for a DLL it loads by name in its
// own folder first. A copy of Depotwarden in a folder others may write (a
// download, a portable copy) would then load their DLL, and with an
// administrator's rights when it runs elevated. So before anything else of
// the program runs, the search is narrowed to the system folder.
//
// SetDefaultDllDirectories came with Windows 8 (and to Windows 7 and Vista
// with KB2533623); SetDllDirectory with XP SP1, where an empty name at least
// takes the current folder out of the search. Both are looked up, so the
// program still starts on Windows 2000, which has neither.
#include <windows.h>

namespace {

void RestrictDllSearch()
{
    const HMODULE hKernel = ::GetModuleHandleW(L"kernel32.dll");
    if (hKernel == nullptr) return;
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    const auto pfnSetDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(::GetProcAddress(hKernel, "SetDefaultDllDirectories")));
    if (pfnSetDefault != nullptr && pfnSetDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
    using SetDllDirectoryFn = BOOL(WINAPI*)(LPCWSTR);
    const auto pfnSetDllDirectory = reinterpret_cast<SetDllDirectoryFn>(
        reinterpret_cast<void*>(::GetProcAddress(hKernel, "SetDllDirectoryW")));
    if (pfnSetDllDirectory != nullptr) pfnSetDllDirectory(L"");
}

struct DllSearchRestriction {
    DllSearchRestriction() { RestrictDllSearch(); }
};

// The first of the program's static objects to be made (101 is the
// earliest priority a program may give), ahead of the application object.
DllSearchRestriction s_dllSearchRestriction __attribute__((init_priority(101)));

}  // namespace
