// What the service's own account (ServiceAccount.h) may do with the files
// the server uses. The service no longer runs as LocalSystem, so nothing but
// these entries lets it reach the repositories: Modify on the repository
// root, inherited by every repository in it, and read and execute on the
// folder of svnserve.exe (its DLLs are beside it). The log folder's rights
// come with the folder itself (ServerLogLocation.h).
#pragma once

#include <Afx.h>

#include <vector>

// Modify: read, write, execute and delete, but neither the DACL nor the owner.
constexpr DWORD kServiceAccountRootRights = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
constexpr DWORD kServiceAccountProgramRights = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

// A grant refused because the folder, or one above it, is a link
// (ERROR_STOPPED_ON_SYMLINK, which the headers show only from Vista on).
constexpr DWORD kGrantStoppedAtLink = 681;

// Adds one allow entry for the SID to a file or folder's DACL, inherited by
// what is in it, keeping the entries there are. The real one reads the DACL
// (GetNamedSecurityInfo), merges the entry (SetEntriesInAcl) and writes it
// back (SetNamedSecurityInfo, which passes it on to the children). Wine keeps
// no DACL a program sets on a file, so tests put a store in front.
class IFileGrants {
public:
    virtual ~IFileGrants() = default;
    virtual DWORD Grant(const CString& strPath, PSID pSid, DWORD dwRights) = 0;
};
IFileGrants& FileGrants();
// Installs a replacement (null restores the real calls); for tests.
void SetFileGrants(IFileGrants* pGrants);

// Grants the service's account its rights on the root and on the folder of
// the executable (the path as this program sees it). Nothing to do where the
// service runs as LocalSystem (Windows 2000). ERROR_SUCCESS, or the error of
// the grant that failed with a sentence for the user in strProblem.
DWORD GrantServiceAccountAccess(const CString& strRepositoryRoot, const CString& strExecutable, CString& strProblem);
