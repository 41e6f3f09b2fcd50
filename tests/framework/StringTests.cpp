// CString: the buffer protocol that API calls write through, searching,
// substrings and formatting, as the program uses them.
#include <gtest/gtest.h>

#include <Afx.h>

#include <string>

#include "Printers.h"

namespace {

TEST(StringTest, ReleaseBufferTakesTheTextTheCallerWrote)
{
    struct Case {
        const char* pszWhat;
        const wchar_t* pszBefore;
        int nMinLength;
        const wchar_t* pszWritten;  // copied with its terminator; null writes nothing
        int nNewLength;             // argument of ReleaseBuffer
        const wchar_t* pszAfter;
    };
    const Case kCases[] = {
        {"text up to the terminator", L"", 10, L"abc", -1, L"abc"},
        {"a length cuts the text", L"", 10, L"abcdef", 4, L"abcd"},
        {"a buffer filled to its last character", L"", 5, L"abcde", -1, L"abcde"},
        {"a smaller request keeps the text", L"hello", 2, nullptr, -1, L"hello"},
        {"an empty result", L"old", 8, L"", -1, L""},
        {"a length beyond the buffer keeps what is there", L"", 3, L"xyz", 10, L"xyz"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        CString s(c.pszBefore);
        wchar_t* p = s.GetBuffer(c.nMinLength);
        ASSERT_NE(p, nullptr);
        if (c.pszWritten != nullptr) wcscpy(p, c.pszWritten);
        s.ReleaseBuffer(c.nNewLength);
        EXPECT_EQ(s, c.pszAfter);
        EXPECT_EQ(s.GetLength(), static_cast<int>(wcslen(c.pszAfter)));
    }
}

TEST(StringTest, FindReturnsThePositionFromTheStartOrMinusOne)
{
    struct Case {
        const wchar_t* pszText;
        const wchar_t* pszWhat;  // one character searches with Find(wchar_t)
        int nStart;
        int nExpected;
    };
    const Case kCases[] = {
        {L"Text|pattern|", L"|", 0, 4},
        {L"Text|pattern|", L"|", 4, 4},
        {L"Text|pattern|", L"|", 5, 12},
        {L"Text|pattern|", L"|", 13, -1},
        {L"Text|pattern|", L"|", 40, -1},
        {L"Text|pattern|", L"|", -3, 4},
        {L"abcabc", L"bc", 0, 1},
        {L"abcabc", L"bc", 1, 1},
        {L"abcabc", L"bc", 2, 4},
        {L"abcabc", L"cab", 0, 2},
        {L"abcabc", L"abd", 0, -1},
        {L"", L"x", 0, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::wstring(c.pszText)) << " "
                                        << testing::PrintToString(std::wstring(c.pszWhat)) << " from " << c.nStart);
        CString s(c.pszText);
        int nFound = wcslen(c.pszWhat) == 1 ? s.Find(c.pszWhat[0], c.nStart) : s.Find(c.pszWhat, c.nStart);
        EXPECT_EQ(nFound, c.nExpected);
    }
}

TEST(StringTest, MidClampsToTheText)
{
    struct Case {
        int nFirst;
        int nCount;  // -1: Mid(first) to the end
        const wchar_t* pszExpected;
    };
    const Case kCases[] = {
        {2, -1, L"cdef"}, {2, 3, L"cde"}, {4, 10, L"ef"}, {6, -1, L""},
        {9, 2, L""},      {-1, 2, L"ab"}, {0, 0, L""},    {0, -1, L"abcdef"},
    };
    const CString s(L"abcdef");
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "Mid(" << c.nFirst << ", " << c.nCount << ")");
        CString part = c.nCount < 0 ? s.Mid(c.nFirst) : s.Mid(c.nFirst, c.nCount);
        EXPECT_EQ(part, c.pszExpected);
    }
}

TEST(StringTest, FormatFollowsPrintfWithWideAndNarrowStrings)
{
    CString s;
    s.Format(L"Port %u is already in use by %ls.", 3690u, L"svnserve.exe");
    EXPECT_EQ(s, L"Port 3690 is already in use by svnserve.exe.");
    s.Format(L"(exit code %lu, %d%%) %hs", static_cast<unsigned long>(4294967295u), -5, "narrow");
    EXPECT_EQ(s, L"(exit code 4294967295, -5%) narrow");
    s.Format(L"");
    EXPECT_TRUE(s.IsEmpty());
    // %s takes a wide string, as in every wide formatting function of Windows.
    s.Format(L"%s and %s", L"wide", L"wider");
    EXPECT_EQ(s, L"wide and wider");

    // Longer than any first guess at the buffer.
    std::wstring longText(5000, L'x');
    s.Format(L"[%ls]", longText.c_str());
    EXPECT_EQ(s.GetLength(), 5002);
    EXPECT_EQ(s, (L"[" + longText + L"]").c_str());
}

}  // namespace
