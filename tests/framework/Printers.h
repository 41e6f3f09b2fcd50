// How framework values appear in the failure messages of the tests.
#pragma once

#include <Afx.h>

#include <ostream>
#include <string>

#include <gtest/gtest.h>

inline void PrintTo(const CString& s, std::ostream* os)
{
    *os << testing::PrintToString(std::wstring(s.GetString()));
}
