// Who may commit to each repository of the root, read from the repository's
// conf\svnserve.conf as svnserve reads it, to warn about the two settings
// that surprise people most: a repository anyone may commit to, and one
// nobody can commit to. Nothing is written to the files.
//
// What svnserve does with the file: [general] anon-access and auth-access are
// "write", "read" or anything else (= no access), written exactly so;
// defaults read and write. Writing after a login needs a way to log in: a
// password-db file (or SASL, [sasl] use-sasl = true, in builds that have it).
// A missing svnserve.conf means the defaults; a file it cannot read or parse
// makes svnserve refuse every connection to the repository.
#pragma once

#include <Afx.h>

#include "repository/RepositoryList.h"

#include <string>
#include <vector>

enum RepositoryAccessProblem {
    AccessFine,                 // nothing to say
    AccessAnonymousWrite,       // anon-access = write (and no authz-db that could narrow it)
    AccessNobodyCanCommit,      // writing needs a login, but nothing to log in with (with
                                // anon-access other than read, nobody can even read)
    AccessPasswordFileMissing,  // password-db names a file that does not exist: every connection fails
    AccessUndetermined,         // the file cannot be read, svnserve would refuse it, or a
                                // value depends on what this reader does not follow
};

struct RepositoryAccessFinding {
    CString strRepository;  // the repository's folder name
    RepositoryAccessProblem problem = AccessFine;
    CString strWarning;     // the sentence for the user; empty unless one of the three warnings
    CString strDetail;      // for AccessUndetermined: why (the parse error, the system's error)
};

// Classifies one svnserve.conf text. strConfFolder is the folder the file is in
// (relative password-db paths are resolved against it, as svnserve does).
RepositoryAccessFinding ClassifySvnserveConf(const CString& strRepository, const std::string& text,
                                             const CString& strConfFolder);

// Reads and classifies conf\svnserve.conf of one repository folder.
RepositoryAccessFinding CheckRepositoryAccess(const CString& strRepositoryFolder, const CString& strRepository);

// Every repository of the root (the root itself, when it is a repository),
// in the order of ListRepositories; only the findings with a warning. A
// nested repository is named by its path below the root ("team\project").
std::vector<RepositoryAccessFinding> FindAccessWarnings(const CString& strRoot);
// The same for the repositories of a search already made.
std::vector<RepositoryAccessFinding> FindAccessWarnings(const CString& strRoot, const RepositoryList& list);

// The warnings one per line (CRLF between them), as many as fit into
// nMaxChars; the rest counted in a last line "(and 2 more)".
CString FormatAccessWarnings(const std::vector<RepositoryAccessFinding>& findings, int nMaxChars);
