// The stand-ins for kernel32 functions that Windows 2000 lacks: the runtime's
// import pointers lead to them in this program too, they pass calls on to the
// system where it has the functions, and their emulations behave like the
// system's functions.
#include <gtest/gtest.h>

#include <LegacyImports.h>

typedef ULONGLONG(WINAPI* PFN_GETTICKCOUNT64)();
typedef PVOID(WINAPI* PFN_ADDVECTOREDEXCEPTIONHANDLER)(ULONG, PVECTORED_EXCEPTION_HANDLER);
typedef ULONG(WINAPI* PFN_REMOVEVECTOREDEXCEPTIONHANDLER)(PVOID);
typedef BOOL(WINAPI* PFN_GETMODULEHANDLEEXW)(DWORD, LPCWSTR, HMODULE*);

// The import pointers through which the runtime calls them.
extern "C" {
extern PFN_GETTICKCOUNT64 test_imp_GetTickCount64 __asm__("__imp__GetTickCount64@0");
extern PFN_ADDVECTOREDEXCEPTIONHANDLER test_imp_AddVectoredExceptionHandler
    __asm__("__imp__AddVectoredExceptionHandler@8");
extern PFN_REMOVEVECTOREDEXCEPTIONHANDLER test_imp_RemoveVectoredExceptionHandler
    __asm__("__imp__RemoveVectoredExceptionHandler@4");
extern PFN_GETMODULEHANDLEEXW test_imp_GetModuleHandleExW __asm__("__imp__GetModuleHandleExW@12");
}

namespace {

template <class Fn>
Fn SystemFunction(const char* pszName)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), pszName)));
}

HMODULE ModuleOf(const void* p)
{
    MEMORY_BASIC_INFORMATION mbi = {};
    ::VirtualQuery(p, &mbi, sizeof(mbi));
    return static_cast<HMODULE>(mbi.AllocationBase);
}

TEST(LegacyImportsTest, ImportPointersLeadToTheStandInsOfThisProgram)
{
    const void* pointers[] = {reinterpret_cast<void*>(test_imp_GetTickCount64),
                              reinterpret_cast<void*>(test_imp_AddVectoredExceptionHandler),
                              reinterpret_cast<void*>(test_imp_RemoveVectoredExceptionHandler),
                              reinterpret_cast<void*>(test_imp_GetModuleHandleExW)};
    for (const void* p : pointers) EXPECT_EQ(ModuleOf(p), ::GetModuleHandleW(nullptr));
}

TEST(LegacyImportsTest, TickCountPassesOnToTheSystem)
{
    auto pfnSystem = SystemFunction<PFN_GETTICKCOUNT64>("GetTickCount64");
    ASSERT_NE(pfnSystem, nullptr) << "this system has GetTickCount64";
    ULONGLONG before = pfnSystem();
    ULONGLONG viaImport = test_imp_GetTickCount64();
    ULONGLONG after = pfnSystem();
    EXPECT_LE(before, viaImport);
    EXPECT_LE(viaImport, after);
}

LONG CALLBACK SkipTestException(EXCEPTION_POINTERS* pInfo)
{
    if (pInfo->ExceptionRecord->ExceptionCode != 0xE0000D57) return EXCEPTION_CONTINUE_SEARCH;
    ++*reinterpret_cast<int*>(pInfo->ExceptionRecord->ExceptionInformation[0]);
    return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(LegacyImportsTest, VectoredHandlersPassOnToTheSystem)
{
    PVOID hHandler = test_imp_AddVectoredExceptionHandler(1, &SkipTestException);
    ASSERT_NE(hHandler, nullptr);
    int nCalls = 0;
    ULONG_PTR args[] = {reinterpret_cast<ULONG_PTR>(&nCalls)};
    ::RaiseException(0xE0000D57, 0, 1, args);
    EXPECT_EQ(nCalls, 1);
    EXPECT_NE(test_imp_RemoveVectoredExceptionHandler(hHandler), 0u);
}

TEST(LegacyImportsTest, TickCountExtensionCountsWraps)
{
    struct Case {
        ULONGLONG last;
        DWORD now;
        ULONGLONG expected;
    };
    const Case kCases[] = {
        {0, 0, 0},
        {0, 5, 5},
        {1000, 1000, 1000},
        {0xFFFFFFF0ull, 0xFFFFFFFFu, 0xFFFFFFFFull},
        {0xFFFFFFF0ull, 0x10u, 0x100000010ull},
        {0x100000010ull, 0x20u, 0x100000020ull},
        {0x1FFFFFFFFull, 0u, 0x200000000ull},
        {0x7FFFFFFF00000005ull, 3u, 0x8000000000000003ull},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << "last 0x" << c.last << ", now 0x" << c.now);
        EXPECT_EQ(afx_legacy::ExtendTickCount(c.last, c.now), c.expected);
    }
}

TEST(LegacyImportsTest, EmulatedTickCountFollowsTheTickCount)
{
    ULONGLONG previous = afx_legacy::EmulatedGetTickCount64();
    for (int i = 0; i < 20; ++i) {
        DWORD before = ::GetTickCount();
        ULONGLONG now = afx_legacy::EmulatedGetTickCount64();
        DWORD after = ::GetTickCount();
        EXPECT_GE(now, previous);
        EXPECT_LE(static_cast<DWORD>(now) - before, after - before);
        previous = now;
        ::Sleep(1);
    }
}

// The emulation answers as the system's GetModuleHandleExW does.
TEST(LegacyImportsTest, EmulatedModuleLookupAnswersAsTheSystem)
{
    auto pfnSystem = SystemFunction<PFN_GETMODULEHANDLEEXW>("GetModuleHandleExW");
    ASSERT_NE(pfnSystem, nullptr);
    HMODULE hKernel = ::GetModuleHandleW(L"kernel32.dll");
    static int s_local = 0;
    int* pHeap = new int(0);

    struct Case {
        const char* pszWhat;
        DWORD dwFlags;
        LPCWSTR lpName;
    };
    const DWORD kFromAddress = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
    const DWORD kUnchanged = GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    const Case kCases[] = {
        {"an address in this program", kFromAddress | kUnchanged, reinterpret_cast<LPCWSTR>(&s_local)},
        {"an address in kernel32", kFromAddress | kUnchanged, reinterpret_cast<LPCWSTR>(hKernel)},
        {"an address on the heap", kFromAddress | kUnchanged, reinterpret_cast<LPCWSTR>(pHeap)},
        {"kernel32 by name", kUnchanged, L"kernel32.dll"},
        {"the program itself", kUnchanged, nullptr},
        {"a module that is not loaded", kUnchanged, L"depotwarden-no-such-module.dll"},
        {"pinned and unchanged at once", GET_MODULE_HANDLE_EX_FLAG_PIN | kUnchanged, L"kernel32.dll"},
        {"an unknown flag", 0x100 | kUnchanged, L"kernel32.dll"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        HMODULE hSystem = reinterpret_cast<HMODULE>(1);
        ::SetLastError(0);
        BOOL bSystem = pfnSystem(c.dwFlags, c.lpName, &hSystem);
        DWORD dwSystemError = bSystem ? 0 : ::GetLastError();
        HMODULE hEmulated = reinterpret_cast<HMODULE>(1);
        ::SetLastError(0);
        BOOL bEmulated = afx_legacy::EmulatedGetModuleHandleExW(c.dwFlags, c.lpName, &hEmulated);
        DWORD dwEmulatedError = bEmulated ? 0 : ::GetLastError();
        EXPECT_EQ(bEmulated, bSystem);
        EXPECT_EQ(hEmulated, hSystem);
        EXPECT_EQ(dwEmulatedError, dwSystemError);
    }
    delete pHeap;

    EXPECT_FALSE(afx_legacy::EmulatedGetModuleHandleExW(0, L"kernel32.dll", nullptr));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT the caller owns one
// reference, as the runtime assumes when it frees the handle later.
TEST(LegacyImportsTest, EmulatedModuleLookupAddsTheReferenceTheCallerFrees)
{
    // A system module that nothing in this program holds yet.
    const wchar_t* kCandidates[] = {L"dciman32.dll", L"sfc.dll", L"msacm32.dll", L"mapi32.dll", L"avifil32.dll"};
    const wchar_t* kModule = nullptr;
    for (const wchar_t* pszCandidate : kCandidates) {
        if (::GetModuleHandleW(pszCandidate) == nullptr) {
            kModule = pszCandidate;
            break;
        }
    }
    ASSERT_NE(kModule, nullptr) << "every candidate module is loaded already";
    HMODULE hLoaded = ::LoadLibraryW(kModule);
    ASSERT_NE(hLoaded, nullptr);

    HMODULE hByName = nullptr;
    ASSERT_TRUE(afx_legacy::EmulatedGetModuleHandleExW(0, kModule, &hByName));
    HMODULE hByAddress = nullptr;
    ASSERT_TRUE(afx_legacy::EmulatedGetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                                       reinterpret_cast<LPCWSTR>(hLoaded), &hByAddress));
    EXPECT_EQ(hByName, hLoaded);
    EXPECT_EQ(hByAddress, hLoaded);

    ::FreeLibrary(hLoaded);
    EXPECT_EQ(::GetModuleHandleW(kModule), hLoaded) << "the lookups hold references";
    ::FreeLibrary(hByName);
    EXPECT_EQ(::GetModuleHandleW(kModule), hLoaded);
    ::FreeLibrary(hByAddress);
    EXPECT_EQ(::GetModuleHandleW(kModule), nullptr) << "three loads, three frees";
}

}  // namespace
