#include "UnixPath.h"

#include <windows.h>

namespace {

// Both exports return memory from the process heap that the caller frees.
typedef char* (CDECL* UnixNameFn)(LPCWSTR);
typedef WCHAR* (CDECL* DosNameFn)(LPCSTR);

FARPROC Kernel32Export(const char* name)
{
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    return kernel32 ? GetProcAddress(kernel32, name) : nullptr;
}

UnixNameFn UnixNameFunction()
{
    static UnixNameFn fn = reinterpret_cast<UnixNameFn>(
        reinterpret_cast<void*>(Kernel32Export("wine_get_unix_file_name")));
    return fn;
}

DosNameFn DosNameFunction()
{
    static DosNameFn fn = reinterpret_cast<DosNameFn>(
        reinterpret_cast<void*>(Kernel32Export("wine_get_dos_file_name")));
    return fn;
}

} // namespace

bool IsRunningUnderWine()
{
    return UnixNameFunction() != nullptr && DosNameFunction() != nullptr;
}

std::string UnixPathOf(const std::wstring& windowsPath)
{
    UnixNameFn fn = UnixNameFunction();
    if (!fn || windowsPath.empty())
        return std::string();
    char* unixName = fn(windowsPath.c_str());
    if (!unixName)
        return std::string();
    std::string result(unixName);
    HeapFree(GetProcessHeap(), 0, unixName);
    return result;
}

std::wstring WindowsPathOf(const std::string& unixPath)
{
    DosNameFn fn = DosNameFunction();
    if (!fn || unixPath.empty())
        return std::wstring();
    WCHAR* dosName = fn(unixPath.c_str());
    if (!dosName)
        return std::wstring();
    std::wstring result(dosName);
    HeapFree(GetProcessHeap(), 0, dosName);
    return result;
}

std::string Utf8Of(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::string();
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        &result[0], size, nullptr, nullptr);
    return result;
}

std::wstring WideOfUtf8(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0);
    if (size <= 0)
        return std::wstring();
    std::wstring result(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        &result[0], size);
    return result;
}
