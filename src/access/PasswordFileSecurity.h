// Who may read the root's password file. svnserve keeps passwords in clear
// text, so the file's DACL is the only thing between them and the other
// users of the machine: Administrators and SYSTEM have full control, the
// service's account (common/ServiceAccount.h) and the user who manages the
// root may read it, and nobody else has an entry. The DACL is protected, so
// nothing inherited from the folder adds to it.
#pragma once

#include <Afx.h>

#include <vector>

// The self-relative security descriptor (DACL only) for the file.
// userSid is the managing user's. FALSE when a SID cannot be made.
bool BuildPasswordFileDescriptor(const std::vector<BYTE>& userSid, std::vector<BYTE>& descriptor);

// The SID of the user this process runs for.
bool CurrentUserSid(std::vector<BYTE>& sid);

// Gives the file that DACL (SetNamedSecurityInfo), unless it has exactly
// that DACL already (which a user who does not own the file could not set
// again). A sentence for the user in strProblem when it fails, and the
// system's error in *pdwError.
BOOL ProtectPasswordFile(const CString& strPath, CString& strProblem, DWORD* pdwError = nullptr);

// The sentence the dialog shows once about the file.
CString DescribePasswordFileAccess(const CString& strPath);

// Where the DACL is set and read. Wine keeps no DACL a program sets on a
// file (it derives one from the Unix permission bits), so tests install a
// store that keeps what was written; null restores the system's calls.
class IFileDaclStore {
public:
    virtual ~IFileDaclStore() = default;
    // descriptor is self-relative; its DACL is set protected.
    virtual DWORD Write(const CString& strPath, const std::vector<BYTE>& descriptor) = 0;
    // The file's DACL as a self-relative descriptor.
    virtual DWORD Read(const CString& strPath, std::vector<BYTE>& descriptor) = 0;
};
void SetFileDaclStore(IFileDaclStore* pStore);
IFileDaclStore& FileDaclStore();
