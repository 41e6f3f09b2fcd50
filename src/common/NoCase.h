// Case-insensitive comparison of names such as paths, the way the file
// system compares them: both sides upper-cased by the system's table
// (CharUpperBuff), which every Windows version has.
#pragma once

#include <Afx.h>

CString UpperCaseOf(const CString& strText);
bool EqualsNoCase(const CString& strA, const CString& strB);
// Whether strText begins with strPrefix, ignoring case.
bool StartsWithNoCase(const CString& strText, const CString& strPrefix);
