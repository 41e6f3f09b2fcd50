// The repositories a root holds, as svnserve -r ROOT serves them: every
// folder below the root that is a repository, at any depth, each served as
// svn://HOST/team/project. Everything that needs the root's repositories
// (the address for clients, the access warnings, Start's offer of a new
// repository, users and backups) takes them from ListRepositories.
#pragma once

#include <Afx.h>

#include <vector>

// Whether the folder is a Subversion repository: svnserve takes a folder with
// a "format" file and a "db" folder for one (svnadmin create makes both,
// beside conf, hooks, locks and README.txt).
BOOL IsRepositoryFolder(const CString& strFolder);

// How far a search goes: folders deeper than nMaxDepth below the root are
// not looked into (a repository at depth nMaxDepth is found), and at most
// nMaxFolders folders are looked at in all.
struct RepositorySearchBounds {
    int nMaxDepth = 4;
    int nMaxFolders = 10000;
};

struct RepositoryList {
    // The root itself is a repository (nothing below it is then searched).
    bool bRootIsRepository = false;
    // The repositories below the root as paths relative to it ("team\project"),
    // in case-insensitive order; nothing inside a repository.
    std::vector<CString> repositories;
    // The bounds ended the search: there may be more.
    bool bIncomplete = false;

    bool IsEmpty() const { return !bRootIsRepository && repositories.empty(); }
};

// Searches the root. Links (junctions, symbolic links: reparse points) are
// not followed, so a search cannot loop or leave the root. A root that cannot
// be read gives an empty list. It reads the disk: run it off the GUI thread.
RepositoryList ListRepositories(const CString& strRoot, const RepositorySearchBounds& bounds = RepositorySearchBounds());

// ListRepositories(strRoot).repositories.
std::vector<CString> FindRepositories(const CString& strRoot);

// The repository's folder: the root joined with its relative path.
CString RepositoryFolder(const CString& strRoot, const CString& strRelative);
