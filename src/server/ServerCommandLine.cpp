#include "server/ServerCommandLine.h"

#include "common/ServerMessages.h"
#include "log/ServerLogLocation.h"

namespace {

// The executable, a mode with the root option and the root, then the port
// option when a port text is given: the part both command lines share.
CString BuildServerCommandLine(const CString& strServerPath, LPCWSTR pszModeAndRootOption,
                               const CString& strRepositoryRoot, const CString& strPort)
{
    CString strCommandLine = QuoteCommandLineArgument(strServerPath);
    strCommandLine += pszModeAndRootOption;
    strCommandLine += QuoteCommandLineArgument(strRepositoryRoot);
    if (!strPort.IsEmpty()) {
        strCommandLine += L" --listen-port ";
        strCommandLine += strPort;
    }
    return strCommandLine;
}

}  // namespace

CString BuildProcessCommandLine(const CString& strServerPath, const CString& strRepositoryRoot,
                                const CString& strPort)
{
    return BuildServerCommandLine(strServerPath, L" -d -r ", strRepositoryRoot, strPort) +
           L" --listen-host 0.0.0.0";
}

CString BuildServiceCommandLine(const CString& strServerPath, const CString& strRepositoryRoot,
                                const CString& strPort)
{
    return BuildServerCommandLine(strServerPath, L" --service --root ", strRepositoryRoot, strPort);
}

CServerResult CheckRepositoryRoot(const CString& strRepositoryRoot)
{
    if (strRepositoryRoot.Find(L'"') >= 0) return CServerResult::Failure(msg::kRootHasQuote);
    return CServerResult::Success();
}

CServerResult ServerArgumentOf(const CString& strPath, CString& strArgument)
{
    if (ServerArgumentPathOfExisting(strPath, strArgument)) return CServerResult::Success();
    strArgument = strPath;
    if (::GetFileAttributesW(strPath) == INVALID_FILE_ATTRIBUTES) return CServerResult::Success();
    CString strText;
    strText.Format(msg::kPathOutsideCodePage, strPath.GetString(), ::GetACP());
    return CServerResult::Failure(strText, ERROR_NO_UNICODE_TRANSLATION);
}

CServerResult CheckCommandLineLength(const CString& strCommandLine, int nMaxLength)
{
    if (strCommandLine.GetLength() <= nMaxLength) return CServerResult::Success();
    CString strText;
    strText.Format(msg::kCommandLineTooLong, strCommandLine.GetLength(), nMaxLength);
    return CServerResult::Failure(strText);
}

CString ExecutableOfCommandLine(const CString& strCommandLine)
{
    int nStart = 0;
    const int nLength = strCommandLine.GetLength();
    while (nStart < nLength && (strCommandLine[nStart] == L' ' || strCommandLine[nStart] == L'\t')) ++nStart;
    if (nStart < nLength && strCommandLine[nStart] == L'"') {
        const int nEnd = strCommandLine.Find(L'"', nStart + 1);
        return nEnd < 0 ? strCommandLine.Mid(nStart + 1) : strCommandLine.Mid(nStart + 1, nEnd - nStart - 1);
    }
    int nEnd = nStart;
    while (nEnd < nLength && strCommandLine[nEnd] != L' ' && strCommandLine[nEnd] != L'\t') ++nEnd;
    return strCommandLine.Mid(nStart, nEnd - nStart);
}
