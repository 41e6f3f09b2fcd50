#include "common/Utf8Text.h"

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

void AppendCodePoint(std::wstring& text, unsigned long nCodePoint)
{
    if (nCodePoint < 0x10000) {
        text += static_cast<wchar_t>(nCodePoint);
    } else {
        nCodePoint -= 0x10000;
        text += static_cast<wchar_t>(0xD800 + (nCodePoint >> 10));
        text += static_cast<wchar_t>(0xDC00 + (nCodePoint & 0x3FF));
    }
}

}  // namespace

CString DecodeUtf8(const std::string& bytes)
{
    std::wstring text;
    text.reserve(bytes.size());
    const size_t nSize = bytes.size();
    size_t i = 0;
    while (i < nSize) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text += static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        // The sequence's length and the lowest value it may carry (anything
        // lower is an overlong form).
        size_t nLength = 0;
        unsigned long nCodePoint = 0;
        unsigned long nLowest = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            nLength = 2;
            nCodePoint = lead & 0x1F;
            nLowest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            nLength = 3;
            nCodePoint = lead & 0x0F;
            nLowest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            nLength = 4;
            nCodePoint = lead & 0x07;
            nLowest = 0x10000;
        }
        size_t nTaken = 1;
        bool bValid = nLength != 0;
        while (bValid && nTaken < nLength) {
            if (i + nTaken >= nSize) {
                bValid = false;
                break;
            }
            const unsigned char next = static_cast<unsigned char>(bytes[i + nTaken]);
            if ((next & 0xC0) != 0x80) {
                bValid = false;
                break;
            }
            nCodePoint = (nCodePoint << 6) | (next & 0x3F);
            ++nTaken;
        }
        if (bValid && (nCodePoint < nLowest || nCodePoint > 0x10FFFF ||
                       (nCodePoint >= 0xD800 && nCodePoint <= 0xDFFF)))
            bValid = false;
        if (bValid) {
            AppendCodePoint(text, nCodePoint);
            i += nLength;
        } else {
            // One replacement for the lead byte; what follows is looked at again.
            text += kReplacement;
            ++i;
        }
    }
    return CString(text);
}

std::string EncodeUtf8(const CString& strText)
{
    std::string bytes;
    const int nLength = strText.GetLength();
    for (int i = 0; i < nLength; ++i) {
        unsigned long nCodePoint = strText[i];
        if (nCodePoint >= 0xD800 && nCodePoint <= 0xDBFF && i + 1 < nLength && strText[i + 1] >= 0xDC00 &&
            strText[i + 1] <= 0xDFFF) {
            nCodePoint = 0x10000 + ((nCodePoint - 0xD800) << 10) + (strText[i + 1] - 0xDC00);
            ++i;
        } else if (nCodePoint >= 0xD800 && nCodePoint <= 0xDFFF) {
            nCodePoint = kReplacement;
        }
        if (nCodePoint < 0x80) {
            bytes += static_cast<char>(nCodePoint);
        } else if (nCodePoint < 0x800) {
            bytes += static_cast<char>(0xC0 | (nCodePoint >> 6));
            bytes += static_cast<char>(0x80 | (nCodePoint & 0x3F));
        } else if (nCodePoint < 0x10000) {
            bytes += static_cast<char>(0xE0 | (nCodePoint >> 12));
            bytes += static_cast<char>(0x80 | ((nCodePoint >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (nCodePoint & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (nCodePoint >> 18));
            bytes += static_cast<char>(0x80 | ((nCodePoint >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((nCodePoint >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (nCodePoint & 0x3F));
        }
    }
    return bytes;
}
