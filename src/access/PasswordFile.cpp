/*
 * Maps users onto the options of one section of a CIniText, converting names and passwords between
 * CString and UTF-8 on the way; it works on the text in memory and leaves reading and writing the
 * file to the caller.
 */
#include "access/PasswordFile.h"

#include "common/Utf8Text.h"

namespace {
const char kUsers[] = "users";
}

std::vector<CString> PasswordFileUsers(const CIniText& file)
{
    std::vector<CString> users;
    for (const std::string& name : file.Options(kUsers)) users.push_back(DecodeUtf8(name));
    return users;
}

bool PasswordFileHasUser(const CIniText& file, const CString& strName)
{
    std::string value;
    return file.Get(kUsers, EncodeUtf8(strName), value) != FALSE;
}

void SetPasswordFileUser(CIniText& file, const CString& strName, const CString& strPassword)
{
    file.Set(kUsers, EncodeUtf8(strName), EncodeUtf8(strPassword));
}

void RemovePasswordFileUser(CIniText& file, const CString& strName)
{
    // The result is dropped, so removing a name the file does not have is not an error.
    file.Remove(kUsers, EncodeUtf8(strName));
}

CString PasswordFilePassword(const CIniText& file, const CString& strName)
{
    std::string value;
    file.Get(kUsers, EncodeUtf8(strName), value);
    return DecodeUtf8(value);
}
