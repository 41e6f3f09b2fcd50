/*
 * Adds one user's rights to a service's access list by reading the list, building a merged copy
 * and writing that back. GrantServiceRights runs these steps in order and returns the error of the
 * first that fails, so nothing is written unless the whole merged list was built. Reading and
 * writing go through the object that ServiceSecurity() returns, which is shared by the whole
 * process and has no lock: install a replacement while no other thread is making these calls.
 * CurrentUserSid supplies a SID in the text form that GrantServiceRights takes.
 */
#include "service/ServiceSecurity.h"

#include <sddl.h>

#include <vector>

namespace {

class CRealServiceSecurity : public IServiceSecurity {
public:
    BOOL Query(SC_HANDLE hService, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR pDescriptor, DWORD cbBuffer,
               LPDWORD pcbNeeded) override
    {
        return ::QueryServiceObjectSecurity(hService, info, pDescriptor, cbBuffer, pcbNeeded);
    }
    BOOL Set(SC_HANDLE hService, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR pDescriptor) override
    {
        return ::SetServiceObjectSecurity(hService, info, pDescriptor);
    }
};

// Not owned: whoever installs a replacement keeps it alive until another, or null, takes its
// place.
IServiceSecurity* s_pSecurity = nullptr;

// Memory from LocalAlloc (as the SID and ACL functions hand it out).
struct LocalMemory {
    // Callers pass its address, cast, as the out parameter of the API call. Do not copy the
    // struct, since each copy would free the same block.
    HLOCAL h = nullptr;
    ~LocalMemory()
    {
        if (h != nullptr) ::LocalFree(h);
    }
};

// The service's security descriptor with its DACL, read whole.
DWORD QueryDacl(SC_HANDLE hService, std::vector<BYTE>& descriptor)
{
    IServiceSecurity& security = ServiceSecurity();
    DWORD cbNeeded = 0;
    descriptor.assign(256, 0);
    // If 256 bytes are too few and 300 are needed, the second round asks with 300. The descriptor
    // can grow between two calls, hence more than one retry, and the bound keeps the loop finite.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (security.Query(hService, DACL_SECURITY_INFORMATION, descriptor.data(),
                           static_cast<DWORD>(descriptor.size()), &cbNeeded)) {
            return ERROR_SUCCESS;
        }
        DWORD dwError = ::GetLastError();
        if (dwError != ERROR_INSUFFICIENT_BUFFER || cbNeeded <= descriptor.size()) return dwError;
        descriptor.assign(cbNeeded, 0);
    }
    return ERROR_INSUFFICIENT_BUFFER;
}

// A copy of the DACL in which the SID has one explicit allow entry with
// dwRights added to what its explicit allow entries gave it before (those are
// left out). The entry goes after the explicit entries and before inherited
// ones, where the canonical order puts an explicit allow entry; every other
// entry is copied as it is, in its place.
DWORD MergeAllowEntry(PACL pDacl, PSID pSid, DWORD dwRights, std::vector<BYTE>& merged)
{
    ACL_SIZE_INFORMATION size = {};
    if (!::GetAclInformation(pDacl, &size, sizeof(size), AclSizeInformation)) return ::GetLastError();

    auto isMine = [&](const ACE_HEADER* pHeader) {
        if (pHeader->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
        // Inherited entries belong to the parent's list, and inherit-only ones grant nothing on
        // this object; both are copied unchanged.
        if ((pHeader->AceFlags & (INHERITED_ACE | INHERIT_ONLY_ACE)) != 0) return false;
        const auto* pAce = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(pHeader);
        return ::EqualSid(const_cast<DWORD*>(&pAce->SidStart), pSid) != FALSE;
    };

    DWORD dwMask = dwRights;
    // Both lists point into the caller's descriptor buffer, which must not be resized or freed
    // until AddAce has copied the entries.
    std::vector<ACE_HEADER*> before;
    std::vector<ACE_HEADER*> after;
    for (DWORD i = 0; i < size.AceCount; ++i) {
        ACE_HEADER* pHeader = nullptr;
        if (!::GetAce(pDacl, i, reinterpret_cast<void**>(&pHeader))) return ::GetLastError();
        if (isMine(pHeader)) {
            // Entries of 0x4 and 0x20 with 0x10 to be added become one entry of 0x34. Granting the
            // same rights again therefore leaves one entry, not two.
            dwMask |= reinterpret_cast<ACCESS_ALLOWED_ACE*>(pHeader)->Mask;
        } else if ((pHeader->AceFlags & INHERITED_ACE) != 0 || !after.empty()) {
            // From the first inherited entry on, everything lands here, so the order holds even in
            // a list that was not canonical.
            after.push_back(pHeader);
        } else {
            before.push_back(pHeader);
        }
    }

    // The structure already counts the first DWORD of the SID as SidStart, so that is taken off:
    // 12 - 4 + 28 = 36 bytes for a 28-byte SID.
    const DWORD cbAce = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(pSid);
    // The old size still includes the entries left out, so this may be more than needed but not
    // less. InitializeAcl wants a multiple of four.
    const DWORD cbAcl = (size.AclBytesInUse + cbAce + sizeof(DWORD) - 1) & ~static_cast<DWORD>(sizeof(DWORD) - 1);
    merged.assign(cbAcl, 0);
    PACL pMerged = reinterpret_cast<PACL>(merged.data());
    // A list of a higher revision may hold entry types that a lower one cannot, and AddAce refuses
    // entries of a newer revision.
    const DWORD dwRevision = pDacl->AclRevision > ACL_REVISION ? pDacl->AclRevision : ACL_REVISION;
    if (!::InitializeAcl(pMerged, cbAcl, dwRevision)) return ::GetLastError();
    for (ACE_HEADER* pHeader : before) {
        // MAXDWORD appends at the end, which keeps the order collected above.
        if (!::AddAce(pMerged, dwRevision, MAXDWORD, pHeader, pHeader->AceSize)) return ::GetLastError();
    }
    if (!::AddAccessAllowedAce(pMerged, dwRevision, dwMask, pSid)) return ::GetLastError();
    for (ACE_HEADER* pHeader : after) {
        if (!::AddAce(pMerged, dwRevision, MAXDWORD, pHeader, pHeader->AceSize)) return ::GetLastError();
    }
    return ERROR_SUCCESS;
}

}  // namespace

IServiceSecurity& RealServiceSecurity()
{
    static CRealServiceSecurity s_real;
    return s_real;
}

IServiceSecurity& ServiceSecurity()
{
    return s_pSecurity != nullptr ? *s_pSecurity : RealServiceSecurity();
}

void SetServiceSecurity(IServiceSecurity* pSecurity)
{
    s_pSecurity = pSecurity;
}

DWORD GrantServiceRights(SC_HANDLE hService, const CString& strUserSid, DWORD dwRights)
{
    LocalMemory sid;
    if (!::ConvertStringSidToSidW(strUserSid, reinterpret_cast<PSID*>(&sid.h))) return ERROR_INVALID_SID;

    std::vector<BYTE> descriptor;
    DWORD dwError = QueryDacl(hService, descriptor);
    if (dwError != ERROR_SUCCESS) return dwError;
    BOOL bPresent = FALSE;
    BOOL bDefaulted = FALSE;
    PACL pDacl = nullptr;
    if (!::GetSecurityDescriptorDacl(descriptor.data(), &bPresent, &pDacl, &bDefaulted)) return ::GetLastError();
    // No DACL at all grants everyone full access already; a new DACL made
    // from our one entry would take that away from everyone else.
    if (!bPresent || pDacl == nullptr) return ERROR_SUCCESS;

    std::vector<BYTE> merged;
    // A DACL that is present but empty grants nobody anything; unlike a null one it comes through
    // here and gets our entry.
    dwError = MergeAllowEntry(pDacl, sid.h, dwRights, merged);
    if (dwError != ERROR_SUCCESS) return dwError;

    SECURITY_DESCRIPTOR updated;
    // The descriptor only points at the merged list, so that buffer has to live until Set has
    // returned.
    if (!::InitializeSecurityDescriptor(&updated, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&updated, TRUE, reinterpret_cast<PACL>(merged.data()), FALSE)) {
        return ::GetLastError();
    }
    // The flag limits the write to the DACL; the owner and group, unset in this descriptor, stay
    // as they are on the service.
    if (!ServiceSecurity().Set(hService, DACL_SECURITY_INFORMATION, &updated)) return ::GetLastError();
    return ERROR_SUCCESS;
}

DWORD CurrentUserSid(CString& strSid)
{
    strSid.Empty();
    HANDLE hToken = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &hToken)) return ::GetLastError();
    CHandle token(hToken);
    DWORD cbNeeded = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &cbNeeded);
    // The sizing call is expected to fail; only a size of zero means that it told us nothing.
    if (cbNeeded == 0) return ::GetLastError();
    std::vector<BYTE> user(cbNeeded);
    if (!::GetTokenInformation(token, TokenUser, user.data(), cbNeeded, &cbNeeded)) return ::GetLastError();
    LocalMemory text;
    // The SID lies inside the user buffer, which must outlive this conversion.
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid,
                                  reinterpret_cast<LPWSTR*>(&text.h))) {
        return ::GetLastError();
    }
    // The assignment copies the text before LocalMemory frees it.
    strSid = static_cast<LPCWSTR>(text.h);
    return ERROR_SUCCESS;
}
