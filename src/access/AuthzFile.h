// The root's access file (svnserve's authz-db), kept in the form this
// program writes and that people can still edit by hand:
//
//   [/]                      who may do what in every repository
//   $anonymous = r           present while anonymous users may read
//   $authenticated = rw      "rw" or "r" for logged-in users
//
//   [project:/]              a repository with rules of its own
//   $authenticated = r       read-only for everyone...
//   alice = rw               ...except the users listed with "rw"
//
// A repository-specific section overrides [/] for the users it names, so
// anonymous users keep the root's rule. Everything else -- groups, aliases,
// rules for paths below a repository's top, other lines in these sections --
// is a custom rule: kept as written and shown, never changed.
#pragma once

#include <Afx.h>

#include <vector>

#include "access/IniText.h"

struct RootRules {
    bool bAnonymousRead = false;
    bool bLoggedInWrite = true;
};

enum RepositoryRule {
    RuleAsRoot,         // no section of its own
    RuleReadOnly,       // everyone reads, nobody writes
    RuleListedWriters,  // everyone reads, the listed users write
};

struct RepositoryRules {
    RepositoryRule rule = RuleAsRoot;
    std::vector<CString> writers;  // RuleListedWriters
};

RootRules ReadRootRules(const CIniText& file);
void WriteRootRules(CIniText& file, const RootRules& rules);

// strRepository is the repository's folder name, as svnserve names it.
RepositoryRules ReadRepositoryRules(const CIniText& file, const CString& strRepository);
void WriteRepositoryRules(CIniText& file, const CString& strRepository, const RepositoryRules& rules);

// Whether the file holds rules for the repository (or for every one) that
// this program does not write: shown as "custom rules".
bool HasCustomRules(const CIniText& file, const CString& strRepository);

// Takes a removed user out of the writers of every repository.
void RemoveUserFromRules(CIniText& file, const CString& strName);
