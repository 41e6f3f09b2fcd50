// The file in which an elevated run leaves its result for the copy that
// started it. The asking copy makes the file (empty) in its temp folder
// before the run, names it on the command line, reads it once the run has
// ended and removes it; the elevated run only overwrites a file that exists.
//
// Why a file and not a pipe: the process's exit code already carries the
// error, and the file only adds the reason text; it is read once the process
// handle is signalled, so no connection has to be served while the run works
// and nothing can arrive half-written. Both the user's own elevation and
// another administrator's credentials can write it (the temp folder grants
// Administrators full control), and a run that crashed simply leaves it empty.
//
// Contents: UTF-8, the code in decimal, a line break, the reason.
#pragma once

#include <Afx.h>

#include "elevation/ElevatedOperations.h"

// Makes a new, empty result file with a unique name in the temp folder.
// Returns ERROR_SUCCESS and its path, or the system's error.
DWORD CreateElevatedResultFile(CString& strPath);

// Replaces the contents of the existing file with the result.
DWORD WriteElevatedResultFile(const CString& strPath, const ElevatedResult& result);

// The result written to the file; FALSE when it holds none (empty,
// missing or unreadable).
BOOL ReadElevatedResultFile(const CString& strPath, ElevatedResult& result);
