// The repositories a root holds, as svnserve -r ROOT serves them: the root's
// folders that are repositories, each served as svn://HOST/NAME.
#pragma once

#include <Afx.h>

#include <vector>

// Whether the folder is a Subversion repository: svnserve takes a folder with
// a "format" file and a "db" folder for one (svnadmin create makes both,
// beside conf, hooks, locks and README.txt).
BOOL IsRepositoryFolder(const CString& strFolder);

// The names of the root's folders that are repositories, in case-insensitive
// order. Deeper folders are not searched (a root of groups of repositories is
// served too, but rarely what people mean). Empty when the root cannot be read.
std::vector<CString> FindRepositories(const CString& strRoot);
