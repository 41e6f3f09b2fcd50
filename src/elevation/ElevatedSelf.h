// What an elevated run checks about itself before it acts: the program file
// it runs (a reply goes only to a copy of that same file) and who besides
// administrators may change that file or its folder. A run from a folder
// that others may write could be made to load their DLL, or be swapped for
// their program by the time the next prompt is approved, so it refuses to
// act and says who may change it.
#pragma once

#include <Afx.h>

#include <vector>

#include "elevation/ElevatedOperations.h"
#include "elevation/ExecutableSafety.h"

class IElevatedSelf {
public:
    virtual ~IElevatedSelf() = default;
    virtual CString Program() = 0;
    // As FindUnsafeWriters (ExecutableSafety.h) for Program().
    virtual DWORD FindWriters(std::vector<UnsafeWriter>& writers) = 0;
};

// This process: its own executable, checked by FindUnsafeWriters.
IElevatedSelf& ThisProgram();

// Done when nobody but administrators may change the program or its folder;
// ERROR_ACCESS_DENIED with a reason that names the accounts otherwise, and
// also when the permissions cannot be read.
ElevatedResult CheckElevatedSelf(IElevatedSelf& self);
