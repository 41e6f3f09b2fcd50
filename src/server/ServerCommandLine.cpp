#include "ServerCommandLine.h"

CString QuoteCommandLineArgument(const CString& strArgument)
{
    // The parsers count the backslashes in front of a quote: 2n+1 of them give
    // n backslashes and a literal quote, 2n give n backslashes and end the
    // quoted part. Backslashes anywhere else are taken as they are.
    CString strQuoted(L'"');
    const int nLength = strArgument.GetLength();
    int nBackslashes = 0;
    for (int i = 0; i < nLength; ++i) {
        const wchar_t ch = strArgument[i];
        if (ch == L'\\') {
            ++nBackslashes;
            continue;
        }
        if (ch == L'"') {
            strQuoted += CString(L'\\', 2 * nBackslashes + 1);
        } else if (nBackslashes > 0) {
            strQuoted += CString(L'\\', nBackslashes);
        }
        strQuoted += ch;
        nBackslashes = 0;
    }
    // Backslashes that end the text stand before the closing quote.
    if (nBackslashes > 0) strQuoted += CString(L'\\', 2 * nBackslashes);
    strQuoted += L'"';
    return strQuoted;
}

CString BuildProcessCommandLine(const CString& strServerPath, const CString& strRepositoryRoot,
                                const CString& strPort)
{
    CString strCommandLine = QuoteCommandLineArgument(strServerPath);
    strCommandLine += L" -d -r ";
    strCommandLine += QuoteCommandLineArgument(strRepositoryRoot);
    if (!strPort.IsEmpty()) {
        strCommandLine += L" --listen-port ";
        strCommandLine += strPort;
    }
    strCommandLine += L" --listen-host 0.0.0.0";
    return strCommandLine;
}

CString BuildServiceCommandLine(const CString& strServerPath, const CString& strRepositoryRoot,
                                const CString& strPort)
{
    CString strCommandLine = QuoteCommandLineArgument(strServerPath);
    strCommandLine += L" --service --root ";
    strCommandLine += QuoteCommandLineArgument(strRepositoryRoot);
    if (!strPort.IsEmpty()) {
        strCommandLine += L" --listen-port ";
        strCommandLine += strPort;
    }
    return strCommandLine;
}
