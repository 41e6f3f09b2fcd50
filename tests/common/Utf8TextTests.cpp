// The lenient UTF-8 decoding of the server's texts: well-formed sequences of
// each length, and every kind of malformed one marked, not dropped.
#include "common/Utf8Text.h"

#include <gtest/gtest.h>

namespace {

TEST(DecodeUtf8, DecodesWellFormedAndMarksEverythingElse)
{
    const struct {
        const char* bytes;
        const wchar_t* text;
    } kCases[] = {
        {"plain", L"plain"},
        {"caf\xc3\xa9 \xe4\xbb\x93 \xf0\x9f\x98\x80", L"caf\u00e9 \u4ed3 \U0001F600"},
        {"\xef\xbf\xbf \xf4\x8f\xbf\xbf", L"\uffff \U0010FFFF"},
        {"caf\xe9", L"caf\ufffd"},                        // Latin-1
        {"\x80 \xbf", L"\ufffd \ufffd"},                  // stray continuation bytes
        {"\xc0\xaf \xe0\x80\xaf", L"\ufffd\ufffd \ufffd\ufffd\ufffd"},  // overlong forms
        {"\xed\xa0\x80", L"\ufffd\ufffd\ufffd"},          // a surrogate
        {"\xf4\x90\x80\x80", L"\ufffd\ufffd\ufffd\ufffd"},  // above U+10FFFF
        {"\xe4\xbb", L"\ufffd\ufffd"},                    // cut at the end
        {"\xe4\xbbx", L"\ufffd\ufffdx"},                  // cut before a letter
        {"\xff\xfe", L"\ufffd\ufffd"},
    };
    for (const auto& c : kCases) EXPECT_EQ(std::wstring(c.text), DecodeUtf8(c.bytes).Str()) << c.bytes;
}

TEST(EncodeUtf8, RoundTripsAndReplacesLoneSurrogates)
{
    for (const wchar_t* text : {L"", L"plain", L"caf\u00e9 \u4ed3 \U0001F600 \U0010FFFF"})
        EXPECT_EQ(std::wstring(text), DecodeUtf8(EncodeUtf8(text)).Str());
    EXPECT_EQ("a\xef\xbf\xbd" "b", EncodeUtf8(CString(L"a\xd800" L"b")));
    EXPECT_EQ("\xef\xbf\xbd", EncodeUtf8(CString(L"\xdc00")));
}

}  // namespace
