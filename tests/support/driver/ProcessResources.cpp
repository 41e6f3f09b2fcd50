#include "ProcessResources.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <cstddef>
#include <vector>

namespace testsupport {

namespace {

constexpr ULONG kSystemHandleInformation = 16;
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);

// One entry of the system handle table. Windows declares the owner as a
// 16-bit process id followed by a 16-bit back-trace index; Wine fills the
// same 32 bits with the whole process id.
struct HandleEntry {
    ULONG owner;
    UCHAR objectType;
    UCHAR flags;
    USHORT handleValue;
    PVOID object;
    ULONG grantedAccess;
};

struct HandleTable {
    ULONG count;
    HandleEntry entries[1];
};

using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
using GetMemoryInfo = BOOL(WINAPI*)(HANDLE, PPROCESS_MEMORY_COUNTERS, DWORD);

bool OwnedBy(ULONG owner, DWORD dwProcessId)
{
    if (owner == dwProcessId) return true;
    return dwProcessId <= 0xFFFF && (owner & 0xFFFF) == dwProcessId;
}

long long CommittedBytes(HANDLE hProcess)
{
    // Loaded at run time, so test programs need not link psapi.
    static const auto s_pfn = [] {
        HMODULE hPsapi = ::LoadLibraryW(L"psapi.dll");
        return reinterpret_cast<GetMemoryInfo>(
            reinterpret_cast<void*>(hPsapi != nullptr ? ::GetProcAddress(hPsapi, "GetProcessMemoryInfo") : nullptr));
    }();
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (s_pfn == nullptr || !s_pfn(hProcess, &counters, sizeof(counters))) return -1;
    return static_cast<long long>(counters.PagefileUsage);
}

long long ThreadCount(DWORD dwProcessId)
{
    HANDLE hSnapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE) return -1;
    long long threads = -1;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL bMore = ::Process32FirstW(hSnapshot, &entry); bMore; bMore = ::Process32NextW(hSnapshot, &entry)) {
        if (entry.th32ProcessID == dwProcessId) {
            threads = entry.cntThreads;
            break;
        }
    }
    ::CloseHandle(hSnapshot);
    return threads;
}

}  // namespace

long long CountProcessHandles(DWORD dwProcessId)
{
    static const auto s_pfn = [] {
        HMODULE hNtdll = ::GetModuleHandleW(L"ntdll.dll");
        return reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void*>(
            hNtdll != nullptr ? ::GetProcAddress(hNtdll, "NtQuerySystemInformation") : nullptr));
    }();
    if (s_pfn == nullptr) return -1;
    // The table holds every process's handles and grows meanwhile: retry
    // with a larger buffer until it fits.
    std::vector<BYTE> buffer(256 * 1024);
    for (int nTry = 0; nTry < 12; ++nTry) {
        ULONG cbNeeded = 0;
        LONG status = s_pfn(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &cbNeeded);
        if (status == kStatusInfoLengthMismatch) {
            size_t cbNext = buffer.size() * 2;
            if (cbNeeded > cbNext) cbNext = cbNeeded + 64 * 1024;
            buffer.assign(cbNext, 0);
            continue;
        }
        if (status < 0) return -1;
        const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
        const size_t nFit = (buffer.size() - offsetof(HandleTable, entries)) / sizeof(HandleEntry);
        const size_t n = table->count < nFit ? table->count : nFit;
        long long count = 0;
        for (size_t i = 0; i < n; ++i) {
            if (OwnedBy(table->entries[i].owner, dwProcessId)) ++count;
        }
        return count;
    }
    return -1;
}

ProcessResources ReadProcessResources(HANDLE hProcess, DWORD dwProcessId)
{
    ProcessResources r;
    r.handles = CountProcessHandles(dwProcessId);
    r.committedBytes = CommittedBytes(hProcess);
    r.threads = ThreadCount(dwProcessId);
    // 0 is also what a failed call returns; the caller sees Wine's zeros as such.
    r.gdiObjects = ::GetGuiResources(hProcess, GR_GDIOBJECTS);
    r.userObjects = ::GetGuiResources(hProcess, GR_USEROBJECTS);
    return r;
}

}  // namespace testsupport
