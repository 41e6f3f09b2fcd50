#include "common/NativePath.h"

#include "common/NoCase.h"

#include <vector>

namespace {

Wow64Probe s_pfnWow64Probe = nullptr;

bool RealWow64Probe()
{
    typedef BOOL(WINAPI * IsWow64ProcessProc)(HANDLE, PBOOL);
    auto pfn = reinterpret_cast<IsWow64ProcessProc>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "IsWow64Process")));
    BOOL bWow64 = FALSE;
    return pfn != nullptr && pfn(::GetCurrentProcess(), &bWow64) && bWow64;
}

// A directory from one of the Get...Directory calls, which take a buffer
// size and return the length they need when it is too small.
template <class Getter>
CString DirectoryFrom(Getter getter)
{
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 4; ++attempt) {
        UINT n = getter(buffer.data(), static_cast<UINT>(buffer.size()));
        if (n == 0) return CString();
        if (n < buffer.size()) return CString(buffer.data(), static_cast<int>(n));
        buffer.resize(n + 1);
    }
    return CString();
}

CString WithoutTrailingBackslash(const CString& strDir)
{
    int n = strDir.GetLength();
    while (n > 0 && strDir[n - 1] == L'\\') --n;
    return strDir.Left(n);
}

// True when strPath is strDir itself or lies below it; strRest gets what
// follows the directory (empty, or starting with a backslash).
bool IsAtOrBelow(const CString& strPath, const CString& strDir, CString& strRest)
{
    const int n = strDir.GetLength();
    if (n == 0 || !StartsWithNoCase(strPath, strDir)) return false;
    if (strPath.GetLength() > n && strPath[n] != L'\\') return false;
    strRest = strPath.Mid(n);
    return true;
}

// Folders of System32 that WOW64 leaves alone: a 32-bit program reaches the
// real folder under the System32 name.
const wchar_t* const kUnredirected[] = {
    L"\\catroot", L"\\catroot2", L"\\driverstore", L"\\drivers\\etc", L"\\logfiles", L"\\spool",
};

bool IsUnredirected(const CString& strRest)
{
    for (const wchar_t* pszFolder : kUnredirected) {
        CString strBelow;
        if (IsAtOrBelow(strRest, pszFolder, strBelow)) return true;
    }
    return false;
}

}  // namespace

void SetWow64Probe(Wow64Probe pfnProbe)
{
    s_pfnWow64Probe = pfnProbe;
}

PathView CurrentPathView()
{
    PathView view;
    view.bWow64 = (s_pfnWow64Probe != nullptr ? s_pfnWow64Probe : RealWow64Probe)();
    view.strWindowsDir = DirectoryFrom([](wchar_t* p, UINT n) { return ::GetWindowsDirectoryW(p, n); });
    view.strSystemDir = DirectoryFrom([](wchar_t* p, UINT n) { return ::GetSystemDirectoryW(p, n); });
    return view;
}

// Under WOW64 the two views name System32 differently: the folder a view
// calls System32 is pszSystemAlias in the other one, and what it calls
// pszOtherSystem (below the Windows folder) is the other's System32.
static CString TranslateView(const CString& strPath, const PathView& view, LPCWSTR pszSystemAlias,
                             LPCWSTR pszOtherSystem)
{
    if (!view.bWow64) return strPath;
    const CString strWindowsDir = WithoutTrailingBackslash(view.strWindowsDir);
    const CString strSystemDir = WithoutTrailingBackslash(view.strSystemDir);
    if (strWindowsDir.IsEmpty() || strSystemDir.IsEmpty()) return strPath;

    CString strRest;
    if (IsAtOrBelow(strPath, strSystemDir, strRest)) {
        if (IsUnredirected(strRest)) return strPath;
        return strWindowsDir + pszSystemAlias + strRest;
    }
    if (IsAtOrBelow(strPath, strWindowsDir + pszOtherSystem, strRest)) {
        return strSystemDir + strRest;
    }
    return strPath;
}

CString NativeViewOfPath(const CString& strPath, const PathView& view)
{
    return TranslateView(strPath, view, L"\\SysWOW64", L"\\Sysnative");
}

CString NativeViewOfPath(const CString& strPath)
{
    return NativeViewOfPath(strPath, CurrentPathView());
}

CString ProgramViewOfPath(const CString& strPath, const PathView& view)
{
    return TranslateView(strPath, view, L"\\Sysnative", L"\\SysWOW64");
}

CString ProgramViewOfPath(const CString& strPath)
{
    return ProgramViewOfPath(strPath, CurrentPathView());
}
