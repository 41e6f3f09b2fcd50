/*
 * Builds the protected DACL a password file should have, compares it with the one on the file and
 * writes it only when they differ. ProtectPasswordFile drives this: CurrentUserSid and
 * BuildPasswordFileDescriptor make the wanted descriptor, the store behind g_pStore reads the
 * present one, and DaclShape brings both into a form that compares. SIDs and descriptors are
 * passed on as byte vectors holding copies. The store pointer is shared by the whole module, so
 * another store has to be installed before the calls that are to use it.
 */
#include "access/PasswordFileSecurity.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>

#include <Handle.h>
#include <SystemError.h>

#include "common/ServiceAccount.h"

namespace {

bool SidFromString(const wchar_t* pszSid, std::vector<BYTE>& sid)
{
    PSID pSid = nullptr;
    if (!::ConvertStringSidToSidW(pszSid, &pSid)) return false;
    const BYTE* p = static_cast<const BYTE*>(pSid);
    // A SID varies in length with its sub-authorities: 16 bytes for S-1-5-32-544 with two, 12 for
    // S-1-5-18 with one. Copying it lets the block that ConvertStringSidToSidW allocated be freed
    // here.
    sid.assign(p, p + ::GetLengthSid(pSid));
    ::LocalFree(pSid);
    return true;
}

class CSystemDaclStore : public IFileDaclStore {
public:
    DWORD Write(const CString& strPath, const std::vector<BYTE>& descriptor) override
    {
        BOOL bPresent = FALSE, bDefaulted = FALSE;
        PACL pDacl = nullptr;
        PSECURITY_DESCRIPTOR pSd = const_cast<BYTE*>(descriptor.data());
        if (!::GetSecurityDescriptorDacl(pSd, &bPresent, &pDacl, &bDefaulted)) return ::GetLastError();
        // pDacl points into descriptor and is not freed separately. The call takes a bare ACL
        // without the descriptor's control bits, so protection has to be asked for by its own
        // flag; without it the folder's inheritable entries would be added to the file.
        return ::SetNamedSecurityInfoW(const_cast<LPWSTR>(strPath.GetString()), SE_FILE_OBJECT,
                                       DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, pDacl, nullptr);
    }
    DWORD Read(const CString& strPath, std::vector<BYTE>& descriptor) override
    {
        PSECURITY_DESCRIPTOR pSd = nullptr;
        // The separate DACL pointer is not requested because the whole descriptor is wanted; pSd
        // is one block that holds the DACL too and is freed after the copy.
        const DWORD dwError = ::GetNamedSecurityInfoW(strPath, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                                      nullptr, nullptr, nullptr, &pSd);
        if (dwError != ERROR_SUCCESS) return dwError;
        DWORD dwLength = ::GetSecurityDescriptorLength(pSd);
        descriptor.assign(static_cast<BYTE*>(pSd), static_cast<BYTE*>(pSd) + dwLength);
        ::LocalFree(pSd);
        return ERROR_SUCCESS;
    }
};

CSystemDaclStore g_systemStore;
// Never null, since SetFileDaclStore turns null into the system store. An installed store is not
// owned here and must outlive its use.
IFileDaclStore* g_pStore = &g_systemStore;

// The allow entries of a self-relative descriptor's DACL, with whether it is
// protected, in a form that compares.
bool DaclShape(const std::vector<BYTE>& descriptor, std::vector<std::vector<BYTE>>& entries, bool& bProtected)
{
    entries.clear();
    PSECURITY_DESCRIPTOR pSd = const_cast<BYTE*>(descriptor.data());
    BOOL bPresent = FALSE, bDefaulted = FALSE;
    PACL pDacl = nullptr;
    // Both descriptors are self-relative; the control word is read in place
    // (GetSecurityDescriptorControl is not known to be in Windows 2000).
    if (descriptor.size() < sizeof(SECURITY_DESCRIPTOR_RELATIVE) ||
        !::GetSecurityDescriptorDacl(pSd, &bPresent, &pDacl, &bDefaulted) || !bPresent || !pDacl)
        return false;
    // Reached only with a DACL that exists. A missing or null DACL grants everyone access and has
    // no entries to compare, so it was refused above and counts as different from the wanted one.
    bProtected =
        (reinterpret_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(descriptor.data())->Control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; i < pDacl->AceCount; ++i) {
        void* pAce = nullptr;
        if (!::GetAce(pDacl, i, &pAce)) return false;
        const BYTE* p = static_cast<const BYTE*>(pAce);
        // The whole entry is copied, with type, flags, mask and SID. A deny entry or an inherited
        // one therefore never equals an allow entry set directly, even for the same SID and
        // rights.
        entries.emplace_back(p, p + static_cast<const ACE_HEADER*>(pAce)->AceSize);
    }
    // Sorting makes the order of the entries irrelevant. That loses nothing here: the wanted list
    // holds allow entries only, and their order does not change what they grant together.
    std::sort(entries.begin(), entries.end());
    return true;
}

}  // namespace

bool CurrentUserSid(std::vector<BYTE>& sid)
{
    HANDLE hRaw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &hRaw)) return false;
    CHandle hToken(hRaw);
    // The first call is expected to fail and only supplies the length; the second fills the
    // buffer.
    DWORD dwLength = 0;
    ::GetTokenInformation(hToken, TokenUser, nullptr, 0, &dwLength);
    std::vector<BYTE> buffer(dwLength ? dwLength : 1);
    if (!::GetTokenInformation(hToken, TokenUser, buffer.data(), dwLength, &dwLength)) return false;
    const PSID pSid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const BYTE* p = static_cast<const BYTE*>(pSid);
    // The SID lies inside buffer, so it must be copied before buffer goes. On every failure above,
    // sid is left as the caller passed it.
    sid.assign(p, p + ::GetLengthSid(pSid));
    return true;
}

bool BuildPasswordFileDescriptor(const std::vector<BYTE>& userSid, std::vector<BYTE>& descriptor)
{
    std::vector<BYTE> administrators, system, service;
    if (!SidFromString(L"S-1-5-32-544", administrators) || !SidFromString(L"S-1-5-18", system)) return false;
    // On Windows 2000 the service runs as SYSTEM, which has its entry already.
    const bool bService = ServiceAccountSid(service) && !::EqualSid(service.data(), system.data());

    struct Entry {
        const std::vector<BYTE>* pSid;
        DWORD dwRights;
    };
    std::vector<Entry> entries = {{&administrators, FILE_ALL_ACCESS}, {&system, FILE_ALL_ACCESS}};
    if (bService) entries.push_back({&service, FILE_GENERIC_READ});
    // An empty or invalid SID just leaves the user's entry out. SYSTEM and Administrators are
    // skipped because they already have full control above.
    if (!userSid.empty() && ::IsValidSid(const_cast<BYTE*>(userSid.data())) &&
        !::EqualSid(const_cast<BYTE*>(userSid.data()), system.data()) &&
        !::EqualSid(const_cast<BYTE*>(userSid.data()), administrators.data()))
        entries.push_back({&userSid, FILE_GENERIC_READ});

    // ACCESS_ALLOWED_ACE already contains the first DWORD of its SID, so that is taken off before
    // the full SID length is added. Administrators need 12 - 4 + 16 = 24 bytes and SYSTEM 12 - 4 +
    // 12 = 20; with the 8-byte ACL header that makes 52. Too small a size would make
    // AddAccessAllowedAce fail.
    DWORD dwAclSize = sizeof(ACL);
    for (const Entry& entry : entries)
        dwAclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(entry.pSid->size());
    std::vector<BYTE> acl(dwAclSize);
    PACL pAcl = reinterpret_cast<PACL>(acl.data());
    if (!::InitializeAcl(pAcl, dwAclSize, ACL_REVISION)) return false;
    for (const Entry& entry : entries)
        if (!::AddAccessAllowedAce(pAcl, ACL_REVISION, entry.dwRights, const_cast<BYTE*>(entry.pSid->data())))
            return false;

    // The absolute form only points at acl, which must stay alive until MakeSelfRelativeSD has
    // copied everything into one block.
    SECURITY_DESCRIPTOR absolute;
    if (!::InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&absolute, TRUE, pAcl, FALSE) ||
        !::SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return false;
    DWORD dwLength = 0;
    ::MakeSelfRelativeSD(&absolute, nullptr, &dwLength);
    descriptor.assign(dwLength, 0);
    return ::MakeSelfRelativeSD(&absolute, descriptor.data(), &dwLength) != FALSE;
}

BOOL ProtectPasswordFile(const CString& strPath, CString& strProblem, DWORD* pdwError)
{
    std::vector<BYTE> userSid, descriptor;
    // The result is not checked: on failure userSid stays empty and the descriptor is built
    // without an entry for the user.
    CurrentUserSid(userSid);
    if (pdwError) *pdwError = ERROR_SUCCESS;
    if (!BuildPasswordFileDescriptor(userSid, descriptor)) {
        if (pdwError) *pdwError = ::GetLastError();
        strProblem.Format(L"The access rights of %ls could not be prepared: %ls", strPath.GetString(),
                          AfxFormatSystemError(::GetLastError()).GetString());
        return FALSE;
    }
    // A file that has these rights already is left alone: the user may
    // manage a file made by an administrator, who gave it these rights, but
    // may not change the rights of a file that is not the user's.
    std::vector<BYTE> current;
    std::vector<std::vector<BYTE>> have, want;
    bool bHaveProtected = false, bWantProtected = false;
    // A failed read does not end the call. It only means that nothing can be compared, so the
    // write is tried and its error is the one reported.
    if (g_pStore->Read(strPath, current) == ERROR_SUCCESS && DaclShape(current, have, bHaveProtected) &&
        DaclShape(descriptor, want, bWantProtected) && bHaveProtected == bWantProtected && have == want)
        return TRUE;
    const DWORD dwError = g_pStore->Write(strPath, descriptor);
    if (pdwError) *pdwError = dwError;
    if (dwError != ERROR_SUCCESS) {
        strProblem.Format(L"The access rights of %ls could not be set: %ls", strPath.GetString(),
                          AfxFormatSystemError(dwError).GetString());
        return FALSE;
    }
    return TRUE;
}

CString DescribePasswordFileAccess(const CString& strPath)
{
    CString strText;
    strText.Format(L"The passwords are kept in %ls in clear text, as svnserve needs them. Only Administrators, "
                   L"SYSTEM, the service's account (%ls) and you may read that file.",
                   strPath.GetString(),
                   ServiceAccountName().IsEmpty() ? L"LocalSystem" : ServiceAccountName().GetString());
    return strText;
}

void SetFileDaclStore(IFileDaclStore* pStore)
{
    g_pStore = pStore ? pStore : &g_systemStore;
}

IFileDaclStore& FileDaclStore()
{
    return *g_pStore;
}
