#include "settings/AutostartCommandLine.h"

#include <vector>

namespace {

// GetModuleFileNameW cuts the path to the buffer's size (and says so only
// by filling it), so the buffer grows until the path fits.
CString ModuleFileName(HMODULE hModule)
{
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD dwLength = ::GetModuleFileNameW(hModule, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (dwLength == 0) return CString();
        if (dwLength < buffer.size()) return CString(buffer.data(), static_cast<int>(dwLength));
        if (buffer.size() >= 32768) return CString();
        buffer.resize(buffer.size() * 2);
    }
}

CString LongPathOf(const CString& strPath)
{
    DWORD dwSize = ::GetLongPathNameW(strPath, nullptr, 0);
    if (dwSize == 0) return strPath;
    std::vector<wchar_t> buffer(dwSize);
    const DWORD dwLength = ::GetLongPathNameW(strPath, buffer.data(), dwSize);
    if (dwLength == 0 || dwLength >= dwSize) return strPath;
    return CString(buffer.data(), static_cast<int>(dwLength));
}

}  // namespace

CString MakeAutostartCommandLine(const CString& strProgramPath)
{
    return QuoteCommandLineArgument(LongPathOf(strProgramPath));
}

CString ProgramAutostartCommandLine()
{
    return MakeAutostartCommandLine(ModuleFileName(nullptr));
}
