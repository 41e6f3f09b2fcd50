#include "elevation/ElevatedArguments.h"

namespace {

bool IsSeparator(wchar_t ch)
{
    return ch == L'\\' || ch == L'/';
}

// No part of the path from nStart on is "." or "..".
bool PartsAreNamed(const CString& strPath, int nStart)
{
    int nPartStart = nStart;
    for (int i = nStart; i <= strPath.GetLength(); ++i) {
        if (i < strPath.GetLength() && !IsSeparator(strPath[i])) continue;
        const CString strPart = strPath.Mid(nPartStart, i - nPartStart);
        if (strPart == L"." || strPart == L"..") return false;
        nPartStart = i + 1;
    }
    return true;
}

}  // namespace

bool HasControlCharacter(const CString& strText)
{
    for (int i = 0; i < strText.GetLength(); ++i) {
        const wchar_t ch = strText[i];
        if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F) || ch == 0x2028 || ch == 0x2029) return true;
    }
    return false;
}

bool IsAbsolutePath(const CString& strPath)
{
    const int n = strPath.GetLength();
    if (n >= 3 && ((strPath[0] >= L'A' && strPath[0] <= L'Z') || (strPath[0] >= L'a' && strPath[0] <= L'z')) &&
        strPath[1] == L':' && IsSeparator(strPath[2])) {
        return PartsAreNamed(strPath, 3);
    }
    if (n >= 5 && strPath[0] == L'\\' && strPath[1] == L'\\') {
        if (strPath[2] == L'?' || strPath[2] == L'.' || IsSeparator(strPath[2])) return false;
        // \\server\share: both named.
        const int nShare = strPath.Find(L'\\', 2);
        if (nShare < 0 || nShare + 1 >= n || IsSeparator(strPath[nShare + 1])) return false;
        if (strPath.Find(L'/') >= 0) return false;
        return PartsAreNamed(strPath, 2);
    }
    return false;
}
