// Opening a file or folder itself, never what a link in its place points at,
// so that rights set through the handle land on the object that was checked.
// A junction or symbolic link swapped in between a check by name and a
// change by name could send an elevated change anywhere (C:\Windows, say);
// one handle, opened with FILE_FLAG_OPEN_REPARSE_POINT and read back, leaves
// no such gap.
#pragma once

#include <Afx.h>

#include <Handle.h>

// Opens strPath with FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS
// (folders open too) and reads its attributes through the handle into
// dwAttributes. FILE_ATTRIBUTE_REPARSE_POINT is set there when either the
// handle or the name says so: Wine's handle follows a symbolic link even when
// asked not to, while its name still shows the link. *pnLinks, when given,
// gets the number of names the file has (hard links share one DACL).
// ERROR_SUCCESS, or the error of the open or the read (the handle is then
// closed).
DWORD OpenUnlinked(const CString& strPath, DWORD dwAccess, DWORD dwShare, CHandle& handle, DWORD& dwAttributes,
                   DWORD* pnLinks = nullptr);
