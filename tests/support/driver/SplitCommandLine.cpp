#include "SplitCommandLine.h"

#include <windows.h>
#include <shellapi.h>

namespace testsupport {

std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine)
{
    std::vector<std::wstring> args;
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(commandLine.c_str(), &argc);
    if (argv == nullptr) return args;
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    ::LocalFree(argv);
    return args;
}

}  // namespace testsupport
