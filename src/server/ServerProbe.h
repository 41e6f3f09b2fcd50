// Whether the server executable is there to be started. Nothing is launched:
// the name is looked up the way process creation looks up the program named
// first on a command line, and only an existing file counts as present.
#pragma once

#include <Afx.h>

// A name with a drive or a root, or one beginning with ".\" or "..\", is
// checked where it points, with ".exe" appended when its last part has no
// extension and nothing of the name exists. Any other name, with or without a
// folder part, is looked up in the program's own folder, the current folder,
// the 32-bit system folder, the 16-bit system folder, the Windows folder and
// then the folders of PATH, with ".exe" appended when it holds no dot; the
// first folder holding an entry of that name decides. A folder, a missing
// file and an empty name count as absent.
BOOL ProbeServerExecutable(const CString& strPath);

// The same look-up; strFound gets the file that process creation would start.
BOOL FindServerExecutable(const CString& strPath, CString& strFound);
