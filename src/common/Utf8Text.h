// UTF-8 bytes as the Subversion server writes them (its log, its
// configuration files) turned into the program's wide strings.
#pragma once

#include <Afx.h>

#include <string>

// Decodes UTF-8; every byte that does not begin a well-formed sequence
// (stray continuation bytes, overlong forms, surrogates, values above
// U+10FFFF, a sequence cut short) becomes U+FFFD, so text in another encoding
// still shows, marked, instead of vanishing. Done by hand because Windows 2000's
// MultiByteToWideChar drops such bytes silently.
CString DecodeUtf8(const std::string& bytes);

// Encodes to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string EncodeUtf8(const CString& strText);
