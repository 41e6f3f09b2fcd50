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

}  // namespace testsupport
