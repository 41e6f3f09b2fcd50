#include "settings/AutostartCommandLine.h"

#include <vector>

namespace {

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
    return MakeAutostartCommandLine(AfxGetModuleFileName());
}
