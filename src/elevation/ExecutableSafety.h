// Whether it is safe to run a program as a service: nobody but
// administrators may change the executable, the folder it is in or the
// folders above that. A user who may replace svnserve.exe, add a DLL beside
// it or swap one of its folders runs code as the service the next time it
// starts (as SYSTEM where the service runs as LocalSystem). The same check
// tells who may change a folder the service takes programs from (a
// repository's hooks).
//
// The DACLs of both are read (GetNamedSecurityInfo) and their allow entries
// checked, rather than asking AccessCheck for a token of the Users group: a
// token for an arbitrary group cannot be made without privileges, and going
// through the entries also says who has the rights, which the dialog shows.
// Entries that only pass rights on to children (inherit-only) are skipped;
// a deny entry for the same SID (or Everyone) before an allow entry takes
// its rights away. Trusted are SYSTEM, Administrators, TrustedInstaller, the
// domain's administrator groups and every account that is a member of the
// local Administrators group; everyone else with a dangerous right counts,
// Everyone, Authenticated Users, Users and Interactive included. The owner
// may always change the DACL, so an owner who is not trusted counts as well.
#pragma once

#include <Afx.h>

#include <vector>

// One object and one account that may change it.
struct UnsafeWriter {
    CString strObject;   // the path of the executable or of its folder
    bool bFolder = false;
    CString strAccount;  // "BUILTIN\Users"; the SID as text when it has no name
    CString strSid;
    DWORD dwRights = 0;  // the dangerous rights the account has on the object
    // Not ERROR_SUCCESS: the object's DACL could not be read (the account is
    // then empty), so nobody can say who may change it.
    DWORD dwReadError = ERROR_SUCCESS;
};

// File rights that let an account change a program: write or append data,
// change the DACL or the owner, delete (and so replace) it.
constexpr DWORD kUnsafeFileRights = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | DELETE;
// Folder rights that let an account put code beside it or swap it: add a
// file or a subfolder, delete a child, change the DACL or the owner, delete
// or rename the folder.
constexpr DWORD kUnsafeFolderRights =
    FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | DELETE;

// Rights on a folder further up that let an account swap the folder below
// it: delete or rename a child, delete or rename the folder itself, change
// its DACL or its owner. Adding a subfolder alone is not among them: every
// volume's root lets Authenticated Users do that, and it replaces nothing.
constexpr DWORD kUnsafeAncestorRights = FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | DELETE;

// Checks the executable, its folder and the folders above it up to the
// volume's root. ERROR_SUCCESS with the accounts that may change any of them
// and the objects whose DACL could not be read (none: safe), or
// ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND for a missing file and
// ERROR_INVALID_NAME for a path without a folder. A file system without
// security (FAT) gives no DACL, which lets Everyone change everything.
DWORD FindUnsafeWriters(const CString& strExecutable, std::vector<UnsafeWriter>& writers);
// The same for a folder (its writers are added to those in writers), and,
// when bWithAncestors, the folders above it.
DWORD FindUnsafeFolderWriters(const CString& strFolder, bool bWithAncestors, std::vector<UnsafeWriter>& writers);

// Reads an object's owner and DACL as a self-relative security descriptor.
// Wine keeps no DACL a program sets on a file (it derives one from the Unix
// permission bits), so tests hand in descriptors of their own.
class IFileSecurity {
public:
    virtual ~IFileSecurity() = default;
    virtual DWORD Read(const CString& strPath, std::vector<BYTE>& descriptor) = 0;
};
// Installs a replacement (null restores GetNamedSecurityInfo); for tests.
void SetFileSecurity(IFileSecurity* pSecurity);
