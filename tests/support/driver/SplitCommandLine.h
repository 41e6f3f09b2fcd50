// The arguments of a command line as a Windows program's runtime reads them
// (CommandLineToArgvW, which follows the same rules).
#pragma once

#include <string>
#include <vector>

namespace testsupport {

std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine);
inline std::vector<std::wstring> SplitCommandLine(const wchar_t* pszCommandLine)
{
    return SplitCommandLine(std::wstring(pszCommandLine));
}

}  // namespace testsupport
