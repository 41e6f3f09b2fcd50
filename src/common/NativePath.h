// The 64-bit view of a path. A 32-bit program on 64-bit Windows sees
// %windir%\SysWOW64 under the name %windir%\System32, and reaches the real
// System32 only as %windir%\Sysnative; 64-bit programs such as the service
// manager see the names as they are. A path this program shows or picked
// must therefore be translated before the service manager is given it.
#pragma once

#include <Afx.h>

// What the translation needs to know about the system. Directories without
// a trailing backslash, as GetWindowsDirectory and GetSystemDirectory give
// them (under WOW64 the latter names System32, not SysWOW64).
struct PathView {
    bool bWow64 = false;
    CString strWindowsDir;  // C:\Windows
    CString strSystemDir;   // C:\Windows\System32
};

// The running system: IsWow64Process (loaded at run time; absent before
// XP SP2 means no WOW64) and the real directory names.
PathView CurrentPathView();

// Translates a path as this program sees it into the path a 64-bit program
// must be given for the same file. Under WOW64: <System32>\x becomes
// <windir>\SysWOW64\x (except for the folders the system leaves
// unredirected, such as drivers\etc), <windir>\Sysnative\x becomes
// <System32>\x; names compare case-insensitively. Without WOW64, and for any
// other path, the path is returned unchanged. Apply it once, where a service
// binary path is built: it is not idempotent (Sysnative becomes System32,
// which a second pass would send to SysWOW64).
CString NativeViewOfPath(const CString& strPath, const PathView& view);
CString NativeViewOfPath(const CString& strPath);

// The other way: a path a 64-bit program gave (the service manager's record)
// as this program must use it for the same file. Under WOW64: <System32>\x
// (outside the unredirected folders) becomes <windir>\Sysnative\x,
// <windir>\SysWOW64\x becomes <System32>\x. NativeViewOfPath of the result
// gives the path back, so a path read from the record and written again
// names the same file.
CString ProgramViewOfPath(const CString& strPath, const PathView& view);
CString ProgramViewOfPath(const CString& strPath);

// Whether this process runs under WOW64; tests replace the probe (null
// restores IsWow64Process).
typedef bool (*Wow64Probe)();
void SetWow64Probe(Wow64Probe pfnProbe);
