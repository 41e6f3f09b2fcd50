// Users, passwords and who may read or write, for every repository of a
// root, as one operation that knows no window: read the root's files and
// each repository's svnserve.conf, change them in memory, write them. The
// dialog is one front end; anything else that manages the root (a new
// repository) uses the same object.
//
// A repository's svnserve.conf is changed only when the user takes the
// repository over (or it points at the root's files already): until then
// the object only describes what it has.
#pragma once

#include <Afx.h>

#include <memory>
#include <vector>

#include "access/AccessFile.h"
#include "access/AuthzFile.h"

struct RootRepository {
    CString strName;    // the folder name, as svnserve and the access file name it
    CString strFolder;  // the full path
    bool bUsesRootFiles = false;  // its svnserve.conf points at the root's files
    bool bTakeOver = false;       // to be pointed at them by the next Save
    CString strToday;             // what its svnserve.conf says today
    RepositoryRules rules;
    bool bCustomRules = false;
};

// Told about each file as it is written (on the thread that runs Save).
class IRootAccessProgress {
public:
    virtual ~IRootAccessProgress() = default;
    virtual void OnFileWritten(const CString& strPath, int nDone, int nTotal) = 0;
};

class CRootAccess {
public:
    // Reads the root's files and the repositories' svnserve.conf. FALSE with
    // a sentence in strProblem when one cannot be read.
    BOOL Open(const CString& strRoot, CString& strProblem);

    const CString& Root() const { return m_strRoot; }
    std::vector<CString> Users() const;
    // FALSE with the reason (UserNameRules.h) when the name or the password
    // cannot be stored.
    BOOL AddUser(const CString& strName, const CString& strPassword, CString& strProblem);
    BOOL SetPassword(const CString& strName, const CString& strPassword, CString& strProblem);
    void RemoveUser(const CString& strName);

    RootRules Rules() const;
    void SetRules(const RootRules& rules);

    std::vector<RootRepository>& Repositories() { return m_repositories; }
    const std::vector<RootRepository>& Repositories() const { return m_repositories; }
    // Sets the repository's own rule; it is written with the access file
    // whether or not the repository has been taken over.
    void SetRepositoryRules(size_t nRepository, const RepositoryRules& rules);

    bool HasChanges() const;
    // Writes what changed: the access folder, the password file (with its
    // DACL), the access file, then the svnserve.conf of each repository that
    // uses the root's files or is taken over (the first change keeps the
    // earlier file beside it). Stops at the first failure, with its sentence
    // in strProblem; the files written before it stay written.
    BOOL Save(CString& strProblem, IRootAccessProgress* pProgress = nullptr);
    // The system's error behind the last failed Open or Save (ERROR_ACCESS_DENIED
    // where the user may not write the files); ERROR_SUCCESS when it failed
    // for a reason of its own, such as a conflicting change.
    DWORD LastError() const { return m_dwLastError; }

private:
    BOOL Failed(DWORD dwError);

    CString m_strRoot;
    std::unique_ptr<CAccessFile> m_pPasswords;
    std::unique_ptr<CAccessFile> m_pAuthz;
    std::vector<std::unique_ptr<CAccessFile>> m_confs;  // one per repository
    std::vector<RootRepository> m_repositories;
    bool m_bRulesChanged = false;
    DWORD m_dwLastError = ERROR_SUCCESS;
};

// Gives a repository just made in the root the root's access: when the root
// has its access files, the repository's svnserve.conf is pointed at them
// (nothing else is written). TRUE also when the root has none; FALSE with a
// sentence in strProblem when a file cannot be read or written.
BOOL GiveRootAccess(const CString& strRoot, const CString& strRepositoryFolder, CString& strProblem);
