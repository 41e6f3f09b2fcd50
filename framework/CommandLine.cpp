#include "CommandLine.h"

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
