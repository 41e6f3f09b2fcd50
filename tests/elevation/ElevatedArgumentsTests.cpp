// The checks that every argument of an elevated run passes: which texts
// count as holding a control character, and which as an absolute path.
#include "elevation/ElevatedArguments.h"

#include <gtest/gtest.h>

namespace {

// One row pairs a path with the verdict that IsAbsolutePath must return for it; rows have no name,
// so the path itself identifies a failing one.
struct PathCase {
    const wchar_t* path;
    bool bAbsolute;
};

// path | absolute
const PathCase kPathCases[] = {
    {L"C:\\Repositories", true},
    {L"c:\\", true},
    {L"D:/svn/repos", true},
    {L"C:\\Program Files (x86)\\Subversion\\bin\\svnserve.exe", true},
    {L"C:\\Repos\\\\", true},
    {L"E:\\R\u00e9pos \u65e5\u672c\\", true},
    {L"\\\\server\\share", true},
    {L"\\\\server\\share\\repos\\", true},
    {L"", false},
    {L"repos", false},
    {L"svnserve.exe", false},
    {L"C:repos", false},
    {L"C:", false},
    {L"\\repos", false},
    {L"/repos", false},
    {L"..\\repos", false},
    {L"1:\\repos", false},
    {L"C:\\Program Files\\..\\Users\\me", false},
    {L"C:\\repos\\.", false},
    {L"\\\\?\\C:\\repos", false},
    {L"\\\\.\\pipe\\svn", false},
    {L"\\\\server", false},
    {L"\\\\server\\", false},
    {L"\\\\\\share", false},
    {L"\\\\server\\\\share", false},
    {L"\\\\server/share\\x", false},
    {L"\\\\server\\share\\..\\other", false},
};

TEST(ElevatedArgumentsTest, OnlyADrivesOrAShareAbsolutePathIsAbsolute)
{
    for (const PathCase& c : kPathCases) {
        // The wrap in std::wstring makes gtest print the text alone; a bare pointer would be
        // printed with its address.
        EXPECT_EQ(c.bAbsolute, IsAbsolutePath(c.path)) << testing::PrintToString(std::wstring(c.path));
    }
}

TEST(ElevatedArgumentsTest, ControlCharactersAreFoundWherever)
{
    // U+1F600 takes two UTF-16 units, and neither half may count as a control character. The tilde
    // is 0x7E, one below DEL (0x7F), which is in the list that must be found.
    const wchar_t* const kPlain[] = {L"", L"C:\\Repos", L"a b\u00e9 \u65e5\u672c \U0001F600", L"x~!"};
    for (const wchar_t* text : kPlain) EXPECT_FALSE(HasControlCharacter(text)) << testing::PrintToString(std::wstring(text));
    // These are std::wstring, not pointers, because the last row holds a null: its length of 5
    // keeps "nul", the null and "x".
    const std::wstring kControl[] = {L"C:\\Repos\r\n@echo off", L"\n", L"a\tb", L"x\x1b[31m", L"del\x7f",
                                     L"nel\x85", L"ls\u2028", L"ps\u2029", std::wstring(L"nul\0x", 5)};
    for (const std::wstring& text : kControl) {
        // The size is passed along because a CString made from the pointer alone would end at the
        // null and hold just "nul", a text with nothing to find.
        EXPECT_TRUE(HasControlCharacter(CString(text.c_str(), static_cast<int>(text.size()))))
            << testing::PrintToString(text);
    }
}

}  // namespace
