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

// A decimal number of at most 32 bits, digits only (no sign, no blanks).
bool ParseNumber(const CString& strText, DWORD& dwValue)
{
    dwValue = 0;
    if (strText.IsEmpty() || strText.GetLength() > 10) return false;
    unsigned long long value = 0;
    for (int i = 0; i < strText.GetLength(); ++i) {
        const wchar_t ch = strText[i];
        if (ch < L'0' || ch > L'9') return false;
        value = value * 10 + static_cast<unsigned>(ch - L'0');
    }
    if (value > 0xFFFFFFFFull) return false;
    dwValue = static_cast<DWORD>(value);
    return true;
}

CString NumberText(DWORD dwValue)
{
    CString strText;
    strText.Format(L"%lu", dwValue);
    return strText;
}

// The parameters leave room in a process's command line for the program's
// quoted path (BuildElevatedCommandLine checks the exact sum).
constexpr int kMaxParameters = kMaxProcessCommandLine - 2 * MAX_PATH;

}  // namespace

ElevatedReplyTarget ElevatedReplyTarget::Of(HWND hWnd, DWORD dwProcessId)
{
    ElevatedReplyTarget target;
    target.dwWindow = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(hWnd));
    target.dwProcessId = dwProcessId;
    if (!target.IsSet()) target = ElevatedReplyTarget();
    return target;
}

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
    // Always there, even without a target, and always last: so no argument
    // can be mistaken for it.
    strLine += L' ';
    strLine += kElevatedReplySwitch;
    strLine += L" " + NumberText(request.reply.dwWindow) + L" " + NumberText(request.reply.dwProcessId);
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

    // The reply's triple comes last; a target of one number 0 and one not
    // is no target.
    size_t nEnd = args.size();
    ElevatedReplyTarget reply;
    if (nEnd < 6 || args[nEnd - 3] != kElevatedReplySwitch || !ParseNumber(args[nEnd - 2], reply.dwWindow) ||
        !ParseNumber(args[nEnd - 1], reply.dwProcessId) || reply.IsSet() != (reply.dwWindow != 0) ||
        reply.IsSet() != (reply.dwProcessId != 0)) {
        return ElevatedCommandLineKind::Malformed;
    }
    nEnd -= 3;
    if (!IsOperationName(args[2])) return ElevatedCommandLineKind::Malformed;
    request.strOperation = args[2];
    request.arguments.assign(args.begin() + 3, args.begin() + static_cast<std::ptrdiff_t>(nEnd));
    request.reply = reply;
    return ElevatedCommandLineKind::Elevated;
}
