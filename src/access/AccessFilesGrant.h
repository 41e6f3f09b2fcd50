// Giving one user, once, the rights to write a root's access files where the
// root is not theirs (under Program Files, or made by an administrator for
// the service). Run by an administrator on that user's behalf, so it writes
// no file's contents, only rights: passwords never pass through it.
//
//   <root>\.depotwarden      made when missing; a protected DACL:
//                            Administrators and SYSTEM full control, the
//                            service's account read, the user Modify and
//                            delete-child (the atomic replace renames over
//                            the password file, whose own DACL lets the user
//                            only read), all inherited by its files
//   its passwd and authz     when they exist: the password file gets its
//                            DACL (PasswordFileSecurity.h) for that user, the
//                            access file an entry giving the user Modify
//   <repository>\conf        an entry giving the user Modify, inherited by
//                            new files (the temporary file, the kept copy)
//   conf\svnserve.conf       an entry giving the user Modify
//
// Nothing below the root may be a link: a junction there could point the
// grant at any folder of the system, and a file with a second name (a hard
// link) shares its DACL with a file elsewhere. Each folder and file is opened once,
// without following a link, and its rights are set through that handle; the
// folders on the way stay open without delete sharing meanwhile, so none
// can be swapped for a link behind the check.
#pragma once

#include <Afx.h>

#include <vector>

// The user's rights on the access folder and on each conf folder and file.
constexpr DWORD kAccessFolderUserRights =
    FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE | FILE_DELETE_CHILD;
constexpr DWORD kConfUserRights = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;

// Grants pUser (the asking user's SID) those rights for strRoot, which must be
// an existing folder that is no link. ERROR_SUCCESS, or the first error with
// a sentence for the user in strProblem (ERROR_ACCESS_DENIED, naming it, for
// a link at or below the root). What was granted before an error stays.
DWORD GrantAccessFiles(const CString& strRoot, PSID pUser, CString& strProblem);

// Where rights are read and set through a handle. Wine keeps no DACL a
// program sets on a file, so tests install a store that keeps what was
// written, by path; null restores GetSecurityInfo and SetSecurityInfo.
class IHandleSecurity {
public:
    virtual ~IHandleSecurity() = default;
    // The object's DACL as a self-relative descriptor.
    virtual DWORD ReadDacl(HANDLE hObject, const CString& strPath, std::vector<BYTE>& descriptor) = 0;
    // Sets the DACL of the self-relative descriptor; bProtected: nothing
    // inherited from the folder above is kept or added.
    virtual DWORD WriteDacl(HANDLE hObject, const CString& strPath, const std::vector<BYTE>& descriptor,
                            bool bProtected) = 0;
};
void SetHandleSecurity(IHandleSecurity* pSecurity);
