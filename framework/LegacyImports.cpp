// Why this file exists: the program must load on Windows 2000, whose loader
// refuses an executable that imports a function kernel32 does not export.
// Our own code loads newer functions with GetProcAddress, but the MinGW
// runtime linked statically into every program imports a few directly:
//   - winpthreads (behind std::thread, std::mutex and thread_local) calls
//     GetTickCount64 (Vista) for its time-outs and
//     AddVectoredExceptionHandler / RemoveVectoredExceptionHandler (XP) for
//     naming threads;
//   - libstdc++'s registration of thread_local destructors calls
//     GetModuleHandleExW (XP).
// The runtime calls each of them through its import pointer, the variable
// __imp__Name@N that an import library would otherwise supply. This file
// defines those variables itself. The application class refers to
// afxLegacyImportsLinked, so this object is part of every program long before
// the linker searches libkernel32.a, and the runtime's references resolve
// here: the names never reach the import table (tools/check-imports.sh
// verifies that). Each pointer starts at a stand-in that calls the system's
// function where GetProcAddress finds it and emulates it where it is missing.
//
// The stand-ins can run before any constructor (winpthreads calls them from
// its TLS callback at process start), so everything here is initialised
// statically and takes no locks.
#include "LegacyImports.h"

#include <atomic>

extern "C" const int afxLegacyImportsLinked = 1;

namespace {

typedef ULONGLONG(WINAPI* PFN_GETTICKCOUNT64)();
typedef PVOID(WINAPI* PFN_ADDVECTOREDEXCEPTIONHANDLER)(ULONG, PVECTORED_EXCEPTION_HANDLER);
typedef ULONG(WINAPI* PFN_REMOVEVECTOREDEXCEPTIONHANDLER)(PVOID);
typedef BOOL(WINAPI* PFN_GETMODULEHANDLEEXW)(DWORD, LPCWSTR, HMODULE*);

// A kernel32 function looked up once: 0 until then, 1 when it is missing.
class SystemFunction {
public:
    explicit constexpr SystemFunction(const char* pszName) : m_pszName(pszName), m_state(0) {}

    template <class Fn>
    Fn Get()
    {
        intptr_t state = m_state.load(std::memory_order_acquire);
        if (state == 0) {
            HMODULE hKernel = ::GetModuleHandleW(L"kernel32.dll");
            FARPROC pfn = hKernel != nullptr ? ::GetProcAddress(hKernel, m_pszName) : nullptr;
            state = pfn != nullptr ? reinterpret_cast<intptr_t>(pfn) : 1;
            m_state.store(state, std::memory_order_release);
        }
        return state == 1 ? nullptr : reinterpret_cast<Fn>(state);
    }

private:
    const char* m_pszName;
    std::atomic<intptr_t> m_state;
};

SystemFunction g_getTickCount64("GetTickCount64");
SystemFunction g_addVectoredExceptionHandler("AddVectoredExceptionHandler");
SystemFunction g_removeVectoredExceptionHandler("RemoveVectoredExceptionHandler");
SystemFunction g_getModuleHandleExW("GetModuleHandleExW");

// The last 64-bit tick reading of the emulation.
std::atomic<ULONGLONG> g_lastTick(0);

ULONGLONG WINAPI StandInGetTickCount64()
{
    if (auto pfn = g_getTickCount64.Get<PFN_GETTICKCOUNT64>()) return pfn();
    return afx_legacy::EmulatedGetTickCount64();
}

// Without vectored handling there is no handler to add; callers take a null
// handle as failure (winpthreads then leaves its threads unnamed).
PVOID WINAPI StandInAddVectoredExceptionHandler(ULONG nFirst, PVECTORED_EXCEPTION_HANDLER pHandler)
{
    if (auto pfn = g_addVectoredExceptionHandler.Get<PFN_ADDVECTOREDEXCEPTIONHANDLER>()) {
        return pfn(nFirst, pHandler);
    }
    ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
}

ULONG WINAPI StandInRemoveVectoredExceptionHandler(PVOID hHandler)
{
    if (auto pfn = g_removeVectoredExceptionHandler.Get<PFN_REMOVEVECTOREDEXCEPTIONHANDLER>()) {
        return pfn(hHandler);
    }
    return 0;
}

BOOL WINAPI StandInGetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule)
{
    if (auto pfn = g_getModuleHandleExW.Get<PFN_GETMODULEHANDLEEXW>()) {
        return pfn(dwFlags, lpModuleName, phModule);
    }
    return afx_legacy::EmulatedGetModuleHandleExW(dwFlags, lpModuleName, phModule);
}

}  // namespace

// The import pointers. Their assembler names are those the import library
// would define for the 32-bit stdcall functions.
extern "C" {
PFN_GETTICKCOUNT64 afx_imp_GetTickCount64 __asm__("__imp__GetTickCount64@0") = &StandInGetTickCount64;
PFN_ADDVECTOREDEXCEPTIONHANDLER afx_imp_AddVectoredExceptionHandler
    __asm__("__imp__AddVectoredExceptionHandler@8") = &StandInAddVectoredExceptionHandler;
PFN_REMOVEVECTOREDEXCEPTIONHANDLER afx_imp_RemoveVectoredExceptionHandler
    __asm__("__imp__RemoveVectoredExceptionHandler@4") = &StandInRemoveVectoredExceptionHandler;
PFN_GETMODULEHANDLEEXW afx_imp_GetModuleHandleExW __asm__("__imp__GetModuleHandleExW@12") = &StandInGetModuleHandleExW;
}

namespace afx_legacy {

ULONGLONG ExtendTickCount(ULONGLONG lastTick, DWORD dwTickNow)
{
    ULONGLONG high = lastTick >> 32;
    if (dwTickNow < static_cast<DWORD>(lastTick)) ++high;
    return (high << 32) | dwTickNow;
}

ULONGLONG WINAPI EmulatedGetTickCount64()
{
    // The tick is read after the last reading was loaded, so a smaller low
    // half can only mean a wrap; a reading that another thread stored in the
    // meantime makes the exchange fail and the tick is read again.
    ULONGLONG last = g_lastTick.load(std::memory_order_acquire);
    for (;;) {
        ULONGLONG now = ExtendTickCount(last, ::GetTickCount());
        if (g_lastTick.compare_exchange_weak(last, now, std::memory_order_acq_rel)) return now;
    }
}

BOOL WINAPI EmulatedGetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule)
{
    const DWORD kKnownFlags = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                              GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
    if (phModule == nullptr || (dwFlags & ~kKnownFlags) != 0 ||
        ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) && (dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))) {
        if (phModule != nullptr) *phModule = nullptr;
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *phModule = nullptr;

    HMODULE hModule = nullptr;
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        MEMORY_BASIC_INFORMATION mbi = {};
        if (::VirtualQuery(lpModuleName, &mbi, sizeof(mbi)) == 0 || mbi.Type != MEM_IMAGE) {
            ::SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        hModule = static_cast<HMODULE>(mbi.AllocationBase);
    } else {
        hModule = ::GetModuleHandleW(lpModuleName);
        if (hModule == nullptr) return FALSE;
    }

    if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) {
        // The caller frees the handle later (or, pinning it, never does): the
        // module gets the reference that a load by its own path gives.
        wchar_t szPath[MAX_PATH];
        DWORD n = ::GetModuleFileNameW(hModule, szPath, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) {
            if (n >= MAX_PATH) ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return FALSE;
        }
        HMODULE hLoaded = ::LoadLibraryW(szPath);
        if (hLoaded == nullptr) return FALSE;
        hModule = hLoaded;
    }
    *phModule = hModule;
    return TRUE;
}

}  // namespace afx_legacy
