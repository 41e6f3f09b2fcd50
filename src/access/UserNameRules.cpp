/*
 * Decides whether a name or password can go into svnserve's files and come back unchanged, and
 * makes random passwords. The two checks return a sentence to show the user, or an empty string
 * when the text is accepted, and stop at the first rule broken. They share the character tests at
 * the top and keep no state. GeneratePassword draws from ASCII letters and digits, so its result
 * passes CheckPassword.
 */
#include "access/UserNameRules.h"

#include <windows.h>
#include <wincrypt.h>

namespace {

// The blanks tested at both ends of a name or password, where svnserve would strip them.
bool IsSpace(wchar_t ch)
{
    return ch == L' ' || ch == L'\t' || ch == L'\v' || ch == L'\f';
}

// Covers the C0 controls, DEL, the C1 range 0x80 to 0x9F, and the Unicode line and paragraph
// separators U+2028 and U+2029.
bool IsControl(wchar_t ch)
{
    return ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0) || ch == 0x2028 || ch == 0x2029;
}

bool HasControl(const CString& strText)
{
    for (int i = 0; i < strText.GetLength(); ++i)
        if (IsControl(strText[i]) && !IsSpace(strText[i])) return true;
    return false;
}

// A lone half of a surrogate pair is no character and has no valid UTF-8 form. The pair D83D DE00
// passes; D83D at the end of the text, or DE00 without a high half before it, is reported.
bool HasUnpairedSurrogate(const CString& strText)
{
    for (int i = 0; i < strText.GetLength(); ++i) {
        const wchar_t ch = strText[i];
        if (ch >= 0xD800 && ch <= 0xDBFF) {
            if (i + 1 >= strText.GetLength() || strText[i + 1] < 0xDC00 || strText[i + 1] > 0xDFFF) return true;
            // Steps over the low half just checked; otherwise the next turn would report it as
            // unpaired.
            ++i;
        } else if (ch >= 0xDC00 && ch <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

}  // namespace

CString CheckUserName(const CString& strName, const std::vector<CString>& existing)
{
    // Must come first: the tests below index the first and last characters.
    if (strName.IsEmpty()) return L"Type a user name.";
    if (IsSpace(strName[0]) || IsSpace(strName[strName.GetLength() - 1]))
        return L"A user name cannot begin or end with a space: svnserve drops the spaces and would know the user "
               L"by another name.";
    if (HasControl(strName) || HasUnpairedSurrogate(strName))
        return L"A user name cannot hold a line break, a tab or another control character.";
    for (int i = 0; i < strName.GetLength(); ++i) {
        if (strName[i] == L'=' || strName[i] == L':')
            return L"A user name cannot hold '=' or ':': the password file would end the name there.";
        if (strName[i] == L',')
            return L"A user name cannot hold ',': the access file separates the users of a group with it.";
    }
    // These characters have a special meaning at the start of a name alone, so "a#b" passes while
    // "#ab" does not.
    switch (strName[0]) {
    case L'#':
        return L"A user name cannot begin with '#': the password file would read the line as a comment.";
    case L'[':
        return L"A user name cannot begin with '[': the password file would read the line as a section.";
    case L'@': case L'&': case L'$': case L'~': case L'*':
        return L"A user name cannot begin with '@', '&', '$', '~' or '*': the access file reads them as a group, "
               L"an alias, a token, an inversion or everyone.";
    default:
        break;
    }
    // An exact comparison, as in svnserve: "Anna" may be added beside "anna".
    for (const CString& strUser : existing)
        if (strUser == strName) return L"There is a user of that name already.";
    return CString();
}

CString CheckPassword(const CString& strPassword)
{
    if (strPassword.IsEmpty()) return L"Type a password.";
    if (IsSpace(strPassword[0]) || IsSpace(strPassword[strPassword.GetLength() - 1]))
        return L"A password cannot begin or end with a space: svnserve drops the spaces.";
    if (HasControl(strPassword) || HasUnpairedSurrogate(strPassword))
        return L"A password cannot hold a line break, a tab or another control character.";
    return CString();
}

CString GeneratePassword()
{
    static const wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int kLength = 20;
    // The -1 leaves out the terminating null. 248 is 4 x 62, so each letter answers to exactly
    // four byte values: 'A' to 0, 62, 124 and 186. Changing the alphabet's length means changing
    // the limit of 248 below too.
    constexpr unsigned kLetters = sizeof kAlphabet / sizeof kAlphabet[0] - 1;  // 62
    HCRYPTPROV hProvider = 0;
    // CRYPT_VERIFYCONTEXT asks for no stored key container, and CRYPT_SILENT keeps the provider
    // from showing any window.
    if (!::CryptAcquireContextW(&hProvider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
        return CString();
    CString strPassword;
    BYTE buffer[64];
    // One buffer of 64 bytes nearly always yields the 20 letters; the loop fills it again if too
    // many bytes were dropped.
    while (strPassword.GetLength() < kLength) {
        if (!::CryptGenRandom(hProvider, sizeof buffer, buffer)) {
            // Drops the letters gathered so far, so the caller gets an empty string rather than a
            // short password.
            strPassword.Empty();
            break;
        }
        // Bytes of 248 and above are dropped, so each letter is as likely.
        for (BYTE b : buffer)
            if (b < 248 && strPassword.GetLength() < kLength) strPassword += kAlphabet[b % kLetters];
    }
    ::SecureZeroMemory(buffer, sizeof buffer);
    ::CryptReleaseContext(hProvider, 0);
    return strPassword;
}
