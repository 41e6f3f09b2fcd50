// Whether it is safe to run a program as LocalSystem: nobody but
// administrators may change the executable or the folder it is in. A user
// who may replace svnserve.exe, or add a DLL beside it, runs code as SYSTEM
// the next time the service starts.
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
};

// File rights that let an account change a program: write or append data,
// change the DACL or the owner, delete (and so replace) it.
constexpr DWORD kUnsafeFileRights = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | DELETE;
// Folder rights that let an account put code beside it or swap it: add a
// file or a subfolder, delete a child, change the DACL or the owner, delete
// or rename the folder.
constexpr DWORD kUnsafeFolderRights =
    FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | DELETE;

// Checks the executable and its folder. ERROR_SUCCESS with the accounts that
// may change either (none: safe), or the error of reading a DACL (a missing
// file gives ERROR_FILE_NOT_FOUND). A file system without security (FAT)
// gives no DACL, which lets Everyone change everything.
DWORD FindUnsafeWriters(const CString& strExecutable, std::vector<UnsafeWriter>& writers);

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
