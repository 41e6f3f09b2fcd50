// What a user name and a password must be for svnserve's files to hold them.
// The password file is "[users]" with one "name = password" line per user,
// and the access file names users on the left of "name = rw" and inside
// group lists, so a name must survive both readers:
//   - an option name ends at the first '=' or ':', and name and value lose
//     the blanks around them;
//   - '#' or '[' at the start of a line make a comment or a section;
//   - the access file reads '@' (group), '&' (alias), '$' (token), '~'
//     (inversion) and '*' (everyone) at the start of a name, and ',' inside
//     a group's list, as its own syntax;
//   - a line break or another control character ends or breaks the line.
// Names compare exactly (svnserve's lookup is case-sensitive).
#pragma once

#include <Afx.h>

#include <vector>

// Why strName cannot be a new user; empty when it can. existing holds the
// users there are already.
CString CheckUserName(const CString& strName, const std::vector<CString>& existing);

// Why strPassword cannot be stored; empty when it can.
CString CheckPassword(const CString& strPassword);

// A strong password of 20 letters and digits from the system's random
// generator (about 119 bits); empty when the generator is not available.
CString GeneratePassword();
