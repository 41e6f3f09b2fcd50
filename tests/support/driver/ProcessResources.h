// What another process holds, read from outside: its handles, its committed
// memory, its threads and its GUI objects, for leak checks across many
// operations. Each figure is -1 when the system does not give it.
#pragma once

#include <windows.h>

namespace testsupport {

struct ProcessResources {
    // Entries of the process in NtQuerySystemInformation(SystemHandleInformation).
    // GetProcessHandleCount gives 0 under Wine, so the handle table is counted.
    long long handles = -1;
    // PROCESS_MEMORY_COUNTERS.PagefileUsage in bytes: the committed private memory.
    long long committedBytes = -1;
    long long threads = -1;
    // GetGuiResources; Wine gives 0 for both.
    long long gdiObjects = -1;
    long long userObjects = -1;
};

// hProcess needs PROCESS_QUERY_INFORMATION | PROCESS_VM_READ (a handle from
// CreateProcess has them).
ProcessResources ReadProcessResources(HANDLE hProcess, DWORD dwProcessId);

// The number of handles process dwProcessId holds, counted in the system's
// handle table; -1 when the table cannot be read.
long long CountProcessHandles(DWORD dwProcessId);

}  // namespace testsupport
