// The texts the dialog tests expect, filled in from the formats of
// dialog/Messages.h the way the program fills them.
#pragma once

#include <Afx.h>

#include <string>

namespace testsupport {

template <typename... Args>
std::wstring Fmt(const wchar_t* pszFormat, Args... args)
{
    CString text;
    text.Format(pszFormat, args...);
    return text.GetString();
}

// A reason followed by the system's description of an error code.
inline std::wstring SystemFailureText(const wchar_t* pszReason, DWORD dwError)
{
    return std::wstring(pszReason) + L"\r\n\r\n" + AfxFormatSystemError(dwError).GetString();
}

}  // namespace testsupport
