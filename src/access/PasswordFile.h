// svnserve's password file: section [users], one "name = password" line per
// user, in clear text (its format; this server has no SASL). Names compare
// exactly. Lines the program does not own (comments, other sections) stay.
#pragma once

#include <Afx.h>

#include <vector>

#include "access/IniText.h"

// The users in the order of the file, each once.
std::vector<CString> PasswordFileUsers(const CIniText& file);
bool PasswordFileHasUser(const CIniText& file, const CString& strName);
// Adds the user or changes the password. The caller has checked both with
// CheckUserName and CheckPassword.
void SetPasswordFileUser(CIniText& file, const CString& strName, const CString& strPassword);
void RemovePasswordFileUser(CIniText& file, const CString& strName);
// The password as stored; for the tests and for the check that a user's
// password works.
CString PasswordFilePassword(const CIniText& file, const CString& strName);
