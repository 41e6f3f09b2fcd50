// The root's shared access files and each repository's conf\svnserve.conf
// that points at them.
//
// The files live in <root>\.depotwarden\ (passwd, authz): svnserve serves a
// path below -r only when it is a repository, and that folder never is one
// (it has no "format" file and no "db" folder), so a client that asks for
// svn://host/.depotwarden gets "No repository found". A repository's
// svnserve.conf names them relative to its conf folder, as svnserve resolves
// them ("../../.depotwarden/passwd"), so the root can move as a whole.
#pragma once

#include <Afx.h>

#include <string>

#include "access/IniText.h"

CString RootAccessFolder(const CString& strRoot);
CString RootPasswordFile(const CString& strRoot);
CString RootAuthzFile(const CString& strRoot);

// The path of a file of the root's access folder as the repository's
// svnserve.conf names it.
std::string PathFromConfFolder(const CString& strRoot, const CString& strRepositoryFolder, const wchar_t* pszFile);

// The realm every repository of the root shares, so that a client asks for a
// password once for the whole root: the root's path.
std::string RootRealm(const CString& strRoot);

// What the repository's svnserve.conf says about access, for the dialog, and
// whether it already points at the root's files.
struct ConfAccess {
    bool bUsesRootFiles = false;
    CString strSummary;  // "anonymous: read; logged in: write; passwords: passwd; no access file"
};
ConfAccess DescribeConfAccess(const CIniText& conf, const CString& strRoot, const CString& strRepositoryFolder);

// Points [general] at the root's files and realm, with anon-access "read" or
// "none" and auth-access "write" (the access file narrows both). Options
// already as wanted are not touched; nothing else in the file changes.
void PointConfAtRoot(CIniText& conf, const CString& strRoot, const CString& strRepositoryFolder, bool bAnonymousRead);
