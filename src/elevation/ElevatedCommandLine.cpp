#include "elevation/ElevatedCommandLine.h"

#include <shellapi.h>

#include "server/ServerCommandLine.h"

namespace {

// Lower-case words joined by hyphens: never an option, never a path.
bool IsOperationName(const CString& strName)
{
    if (strName.IsEmpty() || strName[0] == L'-' || strName[strName.GetLength() - 1] == L'-') return false;
    for (int i = 0; i < strName.GetLength(); ++i) {
        const wchar_t ch = strName[i];
        if (!(ch >= L'a' && ch <= L'z') && ch != L'-') return false;
    }
    return true;
}

bool AppendArgument(CString& strLine, const CString& strArgument)
{
    if (strArgument.Find(L'"') >= 0) return false;
    strLine += L' ';
    strLine += QuoteCommandLineArgument(strArgument);
    return true;
}

// The parameters leave room in a process's command line for the program's
// quoted path (BuildElevatedCommandLine checks the exact sum).
constexpr int kMaxParameters = kMaxProcessCommandLine - 2 * MAX_PATH;

}  // namespace

BOOL BuildElevatedParameters(const ElevatedRequest& request, CString& strParameters)
{
    strParameters.Empty();
    if (!IsOperationName(request.strOperation)) return FALSE;

    CString strLine = kElevatedSwitch;
    strLine += L' ';
    strLine += request.strOperation;
    for (const CString& strArgument : request.arguments) {
        if (!AppendArgument(strLine, strArgument)) return FALSE;
    }
    // Always there, even empty, and always last: so no argument can be
    // mistaken for it.
    strLine += L' ';
    strLine += kElevatedResultSwitch;
    if (!AppendArgument(strLine, request.strResultFile)) return FALSE;
    if (strLine.GetLength() > kMaxParameters) return FALSE;
    strParameters = strLine;
    return TRUE;
}

BOOL BuildElevatedCommandLine(const CString& strExecutable, const ElevatedRequest& request,
                              CString& strCommandLine)
{
    strCommandLine.Empty();
    if (strExecutable.IsEmpty() || strExecutable.Find(L'"') >= 0) return FALSE;
    CString strParameters;
    if (!BuildElevatedParameters(request, strParameters)) return FALSE;
    CString strLine = QuoteCommandLineArgument(strExecutable) + L" " + strParameters;
    if (strLine.GetLength() > kMaxProcessCommandLine) return FALSE;
    strCommandLine = strLine;
    return TRUE;
}

ElevatedCommandLineKind ParseElevatedCommandLine(LPCWSTR pszCommandLine, ElevatedRequest& request)
{
    request = ElevatedRequest();
    if (pszCommandLine == nullptr || *pszCommandLine == L'\0') return ElevatedCommandLineKind::NotElevated;

    int nArgs = 0;
    LPWSTR* argv = ::CommandLineToArgvW(pszCommandLine, &nArgs);
    if (argv == nullptr) return ElevatedCommandLineKind::NotElevated;
    std::vector<CString> args(argv, argv + nArgs);
    ::LocalFree(argv);

    if (args.size() < 2 || args[1] != kElevatedSwitch) return ElevatedCommandLineKind::NotElevated;

    // The result file's pair comes last.
    size_t nEnd = args.size();
    if (nEnd < 4 || args[nEnd - 2] != kElevatedResultSwitch) return ElevatedCommandLineKind::Malformed;
    request.strResultFile = args[nEnd - 1];
    nEnd -= 2;
    if (nEnd < 3 || !IsOperationName(args[2])) return ElevatedCommandLineKind::Malformed;
    request.strOperation = args[2];
    request.arguments.assign(args.begin() + 3, args.begin() + static_cast<std::ptrdiff_t>(nEnd));
    return ElevatedCommandLineKind::Elevated;
}
