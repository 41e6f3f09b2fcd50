/*
 * Holds a root's password file, its authz file and the svnserve.conf of each repository found,
 * lets the caller change them in memory and writes them out together. Open comes first, because it
 * makes the file objects the other methods dereference. m_repositories and m_confs run in
 * parallel: the same index means the same repository in both. Changes go into the texts, from
 * which the rules cached per repository are read again, and Save writes the shared files before
 * the confs that point at them. GiveRootAccess runs this whole path for a single repository.
 */
#include "access/RootAccess.h"

#include <SystemError.h>

#include "common/NoCase.h"

#include "access/PasswordFile.h"
#include "access/PasswordFileSecurity.h"
#include "repository/RepositoryList.h"
#include "access/SvnserveConfEditor.h"
#include "access/UserNameRules.h"

namespace {

// Both kinds of slash separate. In "C:\svn\repo" the last one is at index 6, so Mid(7) gives
// "repo"; without any, nCut stays -1 and the whole text is returned.
CString LastComponent(const CString& strPath)
{
    int nCut = -1;
    for (int i = 0; i < strPath.GetLength(); ++i)
        if (strPath[i] == L'\\' || strPath[i] == L'/') nCut = i;
    return strPath.Mid(nCut + 1);
}

// Trailing separators are stripped first, so that "C:\" and "repo" give "C:\repo" with a single
// backslash.
CString Joined(const CString& strRoot, const CString& strName)
{
    CString strBase = strRoot;
    while (!strBase.IsEmpty() && (strBase.Right(1) == L"\\" || strBase.Right(1) == L"/"))
        strBase = strBase.Left(strBase.GetLength() - 1);
    return strBase + L"\\" + strName;
}

}  // namespace

BOOL CRootAccess::Open(const CString& strRoot, CString& strProblem)
{
    m_strRoot = strRoot;
    m_bRulesChanged = false;
    m_pPasswords.reset(new CAccessFile(RootPasswordFile(strRoot), true));
    m_pAuthz.reset(new CAccessFile(RootAuthzFile(strRoot), true));
    m_dwLastError = ERROR_SUCCESS;
    if (!m_pPasswords->Read(strProblem)) return Failed(m_pPasswords->LastError());
    if (!m_pAuthz->Read(strProblem)) return Failed(m_pAuthz->LastError());

    m_repositories.clear();
    m_confs.clear();
    std::vector<std::pair<CString, CString>> found;  // folder, name
    // A root that is itself a repository is the only entry, named after its own folder.
    if (IsRepositoryFolder(strRoot)) {
        found.emplace_back(strRoot, LastComponent(strRoot));
    } else {
        // The folder keeps the found name whole while the rules go by its last part: "team\repo"
        // would give the folder root\team\repo and the name "repo".
        for (const CString& strName : FindRepositories(strRoot))
            found.emplace_back(Joined(strRoot, strName), LastComponent(strName));
    }
    for (const auto& repository : found) {
        std::unique_ptr<CAccessFile> pConf(new CAccessFile(repository.first + L"\\conf\\svnserve.conf", false));
        if (!pConf->Read(strProblem)) return Failed(pConf->LastError());
        RootRepository entry;
        entry.strFolder = repository.first;
        entry.strName = repository.second;
        const ConfAccess today = DescribeConfAccess(pConf->Text(), strRoot, entry.strFolder);
        entry.bUsesRootFiles = today.bUsesRootFiles;
        entry.strToday = today.strSummary;
        entry.rules = ReadRepositoryRules(m_pAuthz->Text(), entry.strName);
        entry.bCustomRules = HasCustomRules(m_pAuthz->Text(), entry.strName);
        // Both lists grow together, and only after the conf has been read, which keeps their
        // indexes in step.
        m_repositories.push_back(entry);
        m_confs.push_back(std::move(pConf));
    }
    return TRUE;
}

std::vector<CString> CRootAccess::Users() const
{
    return PasswordFileUsers(m_pPasswords->Text());
}

BOOL CRootAccess::AddUser(const CString& strName, const CString& strPassword, CString& strProblem)
{
    // Both checks come before the text is touched, so a refused name or password changes nothing.
    // On success strProblem ends up empty.
    strProblem = CheckUserName(strName, Users());
    if (strProblem.IsEmpty()) strProblem = CheckPassword(strPassword);
    if (!strProblem.IsEmpty()) return FALSE;
    SetPasswordFileUser(m_pPasswords->Text(), strName, strPassword);
    return TRUE;
}

BOOL CRootAccess::SetPassword(const CString& strName, const CString& strPassword, CString& strProblem)
{
    strProblem = CheckPassword(strPassword);
    if (!strProblem.IsEmpty()) return FALSE;
    SetPasswordFileUser(m_pPasswords->Text(), strName, strPassword);
    return TRUE;
}

void CRootAccess::RemoveUser(const CString& strName)
{
    RemovePasswordFileUser(m_pPasswords->Text(), strName);
    RemoveUserFromRules(m_pAuthz->Text(), strName);
    // The user may have been named in the rules of any repository, so every cached copy is read
    // again.
    for (RootRepository& repository : m_repositories)
        repository.rules = ReadRepositoryRules(m_pAuthz->Text(), repository.strName);
}

RootRules CRootAccess::Rules() const
{
    return ReadRootRules(m_pAuthz->Text());
}

void CRootAccess::SetRules(const RootRules& rules)
{
    WriteRootRules(m_pAuthz->Text(), rules);
    // Set even when the rules written equal the old ones; HasChanges then stays true until Save
    // has written the authz file or Open starts afresh.
    m_bRulesChanged = true;
}

void CRootAccess::SetRepositoryRules(size_t nRepository, const RepositoryRules& rules)
{
    // at() throws for an index out of range, before the authz text is changed.
    RootRepository& repository = m_repositories.at(nRepository);
    WriteRepositoryRules(m_pAuthz->Text(), repository.strName, rules);
    repository.rules = ReadRepositoryRules(m_pAuthz->Text(), repository.strName);
}

BOOL CRootAccess::Failed(DWORD dwError)
{
    m_dwLastError = dwError;
    return FALSE;
}

bool CRootAccess::HasChanges() const
{
    if (m_pPasswords->HasChanges() || m_pAuthz->HasChanges() || m_bRulesChanged) return true;
    // A requested takeover has to be counted by itself, because the conf's text is not changed
    // until Save calls PointConfAtRoot.
    for (const RootRepository& repository : m_repositories)
        if (repository.bTakeOver && !repository.bUsesRootFiles) return true;
    return false;
}

BOOL CRootAccess::Save(CString& strProblem, IRootAccessProgress* pProgress)
{
    // The access file always states the root's rules once the program
    // manages the root, so that it is there before a svnserve.conf names it.
    if (!m_pAuthz->Exists()) WriteRootRules(m_pAuthz->Text(), ReadRootRules(m_pAuthz->Text()));
    if (!m_pPasswords->Exists()) m_pPasswords->Text().AddSection("users");
    const RootRules rules = Rules();

    std::vector<size_t> confs;
    for (size_t i = 0; i < m_repositories.size(); ++i) {
        RootRepository& repository = m_repositories[i];
        if (!repository.bUsesRootFiles && !repository.bTakeOver) continue;
        // Repositories that already use the root's files go through this as well, since the
        // anonymous access in the rules may have changed. Only confs whose text then differs are
        // written.
        PointConfAtRoot(m_confs[i]->Text(), m_strRoot, repository.strFolder, rules.bAnonymousRead);
        if (m_confs[i]->HasChanges()) confs.push_back(i);
    }
    // The password and authz files are the fixed two. With three changed confs the total is 5, and
    // the confs are reported as 3, 4 and 5.
    const int nTotal = 2 + static_cast<int>(confs.size());
    int nDone = 0;
    m_dwLastError = ERROR_SUCCESS;

    const CString strFolder = RootAccessFolder(m_strRoot);
    // A folder left from an earlier save is the normal case and no failure.
    if (!::CreateDirectoryW(strFolder, nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        const DWORD dwError = ::GetLastError();
        strProblem.Format(L"The folder %ls could not be made: %ls", strFolder.GetString(),
                          AfxFormatSystemError(dwError).GetString());
        return Failed(dwError);
    }

    std::vector<BYTE> userSid, descriptor;
    CurrentUserSid(userSid);
    // Made before the save because Save takes the descriptor together with the password file's
    // text.
    if (!BuildPasswordFileDescriptor(userSid, descriptor)) {
        const DWORD dwError = ::GetLastError();
        strProblem.Format(L"The access rights of %ls could not be prepared: %ls", m_pPasswords->Path().GetString(),
                          AfxFormatSystemError(dwError).GetString());
        return Failed(dwError);
    }
    if (!m_pPasswords->Save(descriptor.data(), false, strProblem)) return Failed(m_pPasswords->LastError());
    // The rename keeps the temporary file's DACL; setting it once more also
    // puts a file made by hand or by an earlier version right.
    DWORD dwProtectError = ERROR_SUCCESS;
    if (!ProtectPasswordFile(m_pPasswords->Path(), strProblem, &dwProtectError)) return Failed(dwProtectError);
    if (pProgress) pProgress->OnFileWritten(m_pPasswords->Path(), ++nDone, nTotal);

    if (!m_pAuthz->Save(nullptr, false, strProblem)) return Failed(m_pAuthz->LastError());
    m_bRulesChanged = false;
    if (pProgress) pProgress->OnFileWritten(m_pAuthz->Path(), ++nDone, nTotal);

    // The confs come last, so a failure above returns before any repository is switched to the
    // root's files. A failure in this loop leaves the earlier repositories finished, while the
    // later ones keep their bTakeOver.
    for (size_t i : confs) {
        if (!m_confs[i]->Save(nullptr, true, strProblem)) return Failed(m_confs[i]->LastError());
        RootRepository& repository = m_repositories[i];
        // The state shown is derived again from the saved text, in the same way as in Open, and
        // not assumed from the request.
        const ConfAccess today = DescribeConfAccess(m_confs[i]->Text(), m_strRoot, repository.strFolder);
        repository.bUsesRootFiles = today.bUsesRootFiles;
        repository.strToday = today.strSummary;
        repository.bTakeOver = false;
        if (pProgress) pProgress->OnFileWritten(m_confs[i]->Path(), ++nDone, nTotal);
    }
    return TRUE;
}

BOOL GiveRootAccess(const CString& strRoot, const CString& strRepositoryFolder, CString& strProblem)
{
    // Without an authz file the root is not managed here, so there is nothing to join and that
    // counts as success.
    if (::GetFileAttributesW(RootAuthzFile(strRoot)) == INVALID_FILE_ATTRIBUTES) return TRUE;
    CRootAccess access;
    if (!access.Open(strRoot, strProblem)) return FALSE;
    // Folder names are compared without case, as Windows treats them, but otherwise as text: the
    // caller's path must be spelled the way Open builds it. If none matches, nothing is marked and
    // Save still runs.
    for (RootRepository& repository : access.Repositories())
        if (EqualsNoCase(repository.strFolder, strRepositoryFolder)) repository.bTakeOver = true;
    return access.Save(strProblem);
}
