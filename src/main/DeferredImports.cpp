// Why this file exists: every DLL in the import table is loaded before the
// program's first line runs, and under Wine each costs milliseconds of the
// start-up. Winsock (the port check and the greeting probe), COM and OLE
// automation (the folder picker, the firewall rule), the common dialogs (the
// file picker) and the network API (the account lookup) are needed only once
// the user does something. The compiler calls each imported function through
// its import pointer, the variable __imp__Name@N that an import library would
// otherwise supply; this file defines those pointers itself. It is linked
// into the program as an object of its own, so its pointers are there before
// the import libraries are searched (the tests keep the ordinary imports).
// Each starts at a stand-in that loads the
// DLL from the system folder, looks the function up, puts it in the pointer
// and calls it; later calls go straight to the system's function.
//
// tools/check-imports.sh reads the DEFERRED_ lines below as imports,
// so the Windows 2000 check covers these functions too.
#include <winsock2.h>
#include <windows.h>
#include <commdlg.h>
#include <lm.h>
#include <objbase.h>
#include <oleauto.h>

namespace {

// From the system folder only, never from beside the program; kept loaded.
FARPROC DeferredFunction(const wchar_t* pszDll, const char* pszName)
{
    wchar_t szPath[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(szPath, MAX_PATH);
    if (n == 0 || n + lstrlenW(pszDll) + 2 > MAX_PATH) return nullptr;
    szPath[n] = L'\\';
    szPath[n + 1] = L'\0';
    lstrcatW(szPath, pszDll);
    HMODULE hModule = ::GetModuleHandleW(szPath);
    if (hModule == nullptr) hModule = ::LoadLibraryW(szPath);
    return hModule != nullptr ? ::GetProcAddress(hModule, pszName) : nullptr;
}

}  // namespace

// The import pointer of one function, its stand-in, and what the stand-in
// returns when the function cannot be found (with ERROR_PROC_NOT_FOUND).
#define DEFERRED_IMPORT(dll, ret, name, decorated, params, args, failure)                 \
    extern "C" ret(WINAPI* afxImport_##name) params __asm__("__imp__" decorated);       \
    namespace {                                                                          \
    ret WINAPI Bind_##name params                                                        \
    {                                                                                    \
        auto pfn = reinterpret_cast<ret(WINAPI*) params>(                                \
            reinterpret_cast<void*>(DeferredFunction(dll, #name)));                      \
        if (pfn == nullptr) {                                                            \
            ::SetLastError(ERROR_PROC_NOT_FOUND);                                        \
            return failure;                                                              \
        }                                                                                \
        afxImport_##name = pfn;                                                          \
        return pfn args;                                                                 \
    }                                                                                    \
    }                                                                                    \
    ret(WINAPI* afxImport_##name) params = Bind_##name;

// The same for a function that the headers declare without dllimport, so that
// callers call the function itself: it is defined here, and forwards.
#define DEFERRED_FUNCTION(dll, ret, name, decorated, params, args, failure)                    \
    extern "C" ret WINAPI name params                                                          \
    {                                                                                          \
        static ret(WINAPI * s_pfn) params = nullptr;                                           \
        if (s_pfn == nullptr) {                                                                \
            s_pfn = reinterpret_cast<ret(WINAPI*) params>(                                     \
                reinterpret_cast<void*>(DeferredFunction(dll, #name)));                        \
            if (s_pfn == nullptr) {                                                            \
                ::SetLastError(ERROR_PROC_NOT_FOUND);                                          \
                return failure;                                                                \
            }                                                                                  \
        }                                                                                      \
        return s_pfn args;                                                                     \
    }

#define WS2 L"ws2_32.dll"
#define NO_HRESULT HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)

// clang-format off
DEFERRED_IMPORT(WS2, int, WSAStartup, "WSAStartup@8", (WORD v, LPWSADATA p), (v, p), WSASYSNOTREADY)
DEFERRED_IMPORT(WS2, int, WSAGetLastError, "WSAGetLastError@0", (), (), WSASYSNOTREADY)
DEFERRED_FUNCTION(WS2, int, __WSAFDIsSet, "__WSAFDIsSet@8", (SOCKET s, fd_set* p), (s, p), 0)
DEFERRED_IMPORT(WS2, SOCKET, socket, "socket@12", (int a, int t, int p), (a, t, p), INVALID_SOCKET)
DEFERRED_IMPORT(WS2, int, bind, "bind@12", (SOCKET s, const sockaddr* a, int n), (s, a, n), SOCKET_ERROR)
DEFERRED_IMPORT(WS2, int, connect, "connect@12", (SOCKET s, const sockaddr* a, int n), (s, a, n), SOCKET_ERROR)
DEFERRED_IMPORT(WS2, int, closesocket, "closesocket@4", (SOCKET s), (s), SOCKET_ERROR)
DEFERRED_IMPORT(WS2, int, getsockopt, "getsockopt@20", (SOCKET s, int l, int o, char* v, int* n), (s, l, o, v, n), SOCKET_ERROR)
DEFERRED_IMPORT(WS2, int, setsockopt, "setsockopt@20", (SOCKET s, int l, int o, const char* v, int n), (s, l, o, v, n), SOCKET_ERROR)
DEFERRED_IMPORT(WS2, int, ioctlsocket, "ioctlsocket@12", (SOCKET s, long c, u_long* a), (s, c, a), SOCKET_ERROR)
DEFERRED_IMPORT(WS2, int, recv, "recv@16", (SOCKET s, char* b, int n, int f), (s, b, n, f), SOCKET_ERROR)
DEFERRED_IMPORT(WS2, int, send, "send@16", (SOCKET s, const char* b, int n, int f), (s, b, n, f), SOCKET_ERROR)
DEFERRED_IMPORT(WS2, int, shutdown, "shutdown@8", (SOCKET s, int h), (s, h), SOCKET_ERROR)
DEFERRED_IMPORT(WS2, int, select, "select@20", (int n, fd_set* r, fd_set* w, fd_set* e, const PTIMEVAL t), (n, r, w, e, t), SOCKET_ERROR)
DEFERRED_IMPORT(WS2, u_long, htonl, "htonl@4", (u_long x), (x), (x >> 24) | ((x >> 8) & 0xFF00) | ((x << 8) & 0xFF0000) | (x << 24))
DEFERRED_IMPORT(WS2, u_short, htons, "htons@4", (u_short x), (x), static_cast<u_short>((x >> 8) | (x << 8)))
DEFERRED_IMPORT(WS2, u_short, ntohs, "ntohs@4", (u_short x), (x), static_cast<u_short>((x >> 8) | (x << 8)))
DEFERRED_IMPORT(L"ole32.dll", HRESULT, CoInitializeEx, "CoInitializeEx@8", (LPVOID r, DWORD c), (r, c), NO_HRESULT)
DEFERRED_IMPORT(L"ole32.dll", void, CoUninitialize, "CoUninitialize@0", (), (), (void)0)
DEFERRED_IMPORT(L"ole32.dll", HRESULT, CoCreateInstance, "CoCreateInstance@20", (REFCLSID c, LPUNKNOWN o, DWORD x, REFIID i, LPVOID* p), (c, o, x, i, p), NO_HRESULT)
DEFERRED_IMPORT(L"ole32.dll", void, CoTaskMemFree, "CoTaskMemFree@4", (LPVOID p), (p), (void)0)
DEFERRED_IMPORT(L"ole32.dll", HRESULT, CoCreateGuid, "CoCreateGuid@4", (GUID* g), (g), NO_HRESULT)
DEFERRED_IMPORT(L"ole32.dll", int, StringFromGUID2, "StringFromGUID2@12", (REFGUID g, LPOLESTR s, int n), (g, s, n), 0)
DEFERRED_IMPORT(L"oleaut32.dll", BSTR, SysAllocString, "SysAllocString@4", (const OLECHAR* s), (s), nullptr)
DEFERRED_IMPORT(L"oleaut32.dll", void, SysFreeString, "SysFreeString@4", (BSTR s), (s), (void)0)
DEFERRED_IMPORT(L"oleaut32.dll", UINT, SysStringLen, "SysStringLen@4", (BSTR s), (s), 0)
DEFERRED_IMPORT(L"oleaut32.dll", void, VariantInit, "VariantInit@4", (VARIANTARG* v), (v), (void)0)
DEFERRED_IMPORT(L"oleaut32.dll", HRESULT, VariantClear, "VariantClear@4", (VARIANTARG* v), (v), NO_HRESULT)
DEFERRED_IMPORT(L"comdlg32.dll", BOOL, GetOpenFileNameW, "GetOpenFileNameW@4", (LPOPENFILENAMEW p), (p), FALSE)
DEFERRED_IMPORT(L"comdlg32.dll", BOOL, GetSaveFileNameW, "GetSaveFileNameW@4", (LPOPENFILENAMEW p), (p), FALSE)
DEFERRED_FUNCTION(L"netapi32.dll", NET_API_STATUS, NetApiBufferFree, "NetApiBufferFree@4", (LPVOID p), (p), ERROR_PROC_NOT_FOUND)
DEFERRED_FUNCTION(L"netapi32.dll", NET_API_STATUS, NetUserGetLocalGroups, "NetUserGetLocalGroups@32", (LPCWSTR s, LPCWSTR u, DWORD l, DWORD f, LPBYTE* b, DWORD m, LPDWORD r, LPDWORD t), (s, u, l, f, b, m, r, t), ERROR_PROC_NOT_FOUND)
// clang-format on
