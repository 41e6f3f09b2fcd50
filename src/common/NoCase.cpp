#include "common/NoCase.h"

#include <string>

CString UpperCaseOf(const CString& strText)
{
    std::wstring text = strText.Str();
    if (!text.empty()) ::CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
    return CString(text);
}

bool EqualsNoCase(const CString& strA, const CString& strB)
{
    return strA.GetLength() == strB.GetLength() && UpperCaseOf(strA) == UpperCaseOf(strB);
}

bool StartsWithNoCase(const CString& strText, const CString& strPrefix)
{
    return strText.GetLength() >= strPrefix.GetLength() &&
           EqualsNoCase(strText.Left(strPrefix.GetLength()), strPrefix);
}
