// The checks every argument of an elevated run passes, whichever operation
// it belongs to: text that could break a line or a log, and paths that
// depend on the caller's current folder or drive, are refused.
#pragma once

#include <Afx.h>

// A character below the blank, DEL, the C1 controls (U+0080 to U+009F) or
// the Unicode line and paragraph separators.
bool HasControlCharacter(const CString& strText);

// A drive's absolute path ("C:\..." or "C:/...") or a share's
// ("\\server\share..."), without "." or ".." among its parts. Refused are
// relative paths ("repos", "C:repos", "\repos"), the device and long-path
// forms ("\\.\...", "\\?\...") and a share without server or share name.
bool IsAbsolutePath(const CString& strPath);
