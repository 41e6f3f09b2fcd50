#include "elevation/ExecutableSafety.h"

#include <aclapi.h>
#include <lm.h>
#include <sddl.h>

namespace {

class CNamedFileSecurity : public IFileSecurity {
public:
    DWORD Read(const CString& strPath, std::vector<BYTE>& descriptor) override
    {
        descriptor.clear();
        PSECURITY_DESCRIPTOR pDescriptor = nullptr;
        DWORD dwError = ::GetNamedSecurityInfoW(strPath, SE_FILE_OBJECT,
                                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                                nullptr, nullptr, nullptr, &pDescriptor);
        if (dwError != ERROR_SUCCESS) return dwError;
        const BYTE* p = static_cast<const BYTE*>(pDescriptor);
        descriptor.assign(p, p + ::GetSecurityDescriptorLength(pDescriptor));
        ::LocalFree(pDescriptor);
        return ERROR_SUCCESS;
    }
};

IFileSecurity* s_pFileSecurity = nullptr;

IFileSecurity& FileSecurity()
{
    static CNamedFileSecurity s_named;
    return s_pFileSecurity != nullptr ? *s_pFileSecurity : s_named;
}

CString SidText(PSID pSid)
{
    LPWSTR psz = nullptr;
    if (!::ConvertSidToStringSidW(pSid, &psz)) return CString();
    CString strText = psz;
    ::LocalFree(psz);
    return strText;
}

bool SidIs(PSID pSid, LPCWSTR pszSid)
{
    return SidText(pSid) == pszSid;
}

// "DOMAIN\name" (or the name alone), empty when the system has no name for it.
CString AccountName(PSID pSid, SID_NAME_USE* pUse = nullptr)
{
    wchar_t szName[256];
    wchar_t szDomain[256];
    DWORD cchName = 256;
    DWORD cchDomain = 256;
    SID_NAME_USE use = SidTypeUnknown;
    if (!::LookupAccountSidW(nullptr, pSid, szName, &cchName, szDomain, &cchDomain, &use)) return CString();
    if (pUse != nullptr) *pUse = use;
    CString strName = szDomain;
    if (!strName.IsEmpty()) strName += L'\\';
    strName += szName;
    return strName;
}

// Whether a user account is in the local Administrators group, directly or
// through a domain group.
bool IsLocalAdministratorAccount(PSID pSid)
{
    SID_NAME_USE use = SidTypeUnknown;
    const CString strAccount = AccountName(pSid, &use);
    if (strAccount.IsEmpty() || use != SidTypeUser) return false;

    PSID pAdministrators = nullptr;
    if (!::ConvertStringSidToSidW(L"S-1-5-32-544", &pAdministrators)) return false;
    CString strAdministrators = AccountName(pAdministrators);
    ::LocalFree(pAdministrators);
    // The group's own name, without "BUILTIN\" (names are localised).
    int nSlash = strAdministrators.ReverseFind(L'\\');
    if (nSlash >= 0) strAdministrators = strAdministrators.Mid(nSlash + 1);
    if (strAdministrators.IsEmpty()) return false;

    LOCALGROUP_USERS_INFO_0* pGroups = nullptr;
    DWORD nRead = 0;
    DWORD nTotal = 0;
    NET_API_STATUS status = ::NetUserGetLocalGroups(nullptr, strAccount, 0, LG_INCLUDE_INDIRECT,
                                                    reinterpret_cast<LPBYTE*>(&pGroups), MAX_PREFERRED_LENGTH,
                                                    &nRead, &nTotal);
    bool bMember = false;
    if (status == NERR_Success && pGroups != nullptr) {
        for (DWORD i = 0; i < nRead && !bMember; ++i) {
            bMember = ::lstrcmpiW(pGroups[i].lgrui0_name, strAdministrators) == 0;
        }
    }
    if (pGroups != nullptr) ::NetApiBufferFree(pGroups);
    return bMember;
}

// The domain's Domain Admins (RID 512) and Enterprise Admins (519).
bool IsDomainAdministratorGroup(PSID pSid)
{
    const CString strSid = SidText(pSid);
    if (strSid.Find(L"S-1-5-21-") != 0) return false;
    const int nDash = strSid.ReverseFind(L'-');
    const CString strRid = strSid.Mid(nDash + 1);
    return strRid == L"512" || strRid == L"519";
}

constexpr wchar_t kTrustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

bool IsTrusted(PSID pSid)
{
    // CREATOR OWNER and CREATOR GROUP in an entry that applies to the object
    // itself match no one.
    if (SidIs(pSid, L"S-1-3-0") || SidIs(pSid, L"S-1-3-1")) return true;
    return SidIs(pSid, L"S-1-5-18") || SidIs(pSid, L"S-1-5-32-544") || SidIs(pSid, kTrustedInstaller) ||
           IsDomainAdministratorGroup(pSid) || IsLocalAdministratorAccount(pSid);
}

const GENERIC_MAPPING kFileMapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};

// What an account may do to one object, collected over its entries.
struct Grant {
    std::vector<BYTE> sid;
    DWORD dwRights;
};

void AddGrant(std::vector<Grant>& grants, PSID pSid, DWORD dwRights)
{
    if (dwRights == 0) return;
    for (Grant& grant : grants) {
        if (::EqualSid(grant.sid.data(), pSid)) {
            grant.dwRights |= dwRights;
            return;
        }
    }
    const BYTE* p = static_cast<const BYTE*>(pSid);
    grants.push_back({std::vector<BYTE>(p, p + ::GetLengthSid(pSid)), dwRights});
}

void CheckObject(const CString& strPath, bool bFolder, const std::vector<BYTE>& descriptor,
                 std::vector<UnsafeWriter>& writers)
{
    const DWORD dwUnsafe = bFolder ? kUnsafeFolderRights : kUnsafeFileRights;
    PSECURITY_DESCRIPTOR pDescriptor = const_cast<BYTE*>(descriptor.data());
    PSID pOwner = nullptr;
    BOOL bDefaulted = FALSE;
    ::GetSecurityDescriptorOwner(pDescriptor, &pOwner, &bDefaulted);
    BOOL bPresent = FALSE;
    PACL pDacl = nullptr;
    ::GetSecurityDescriptorDacl(pDescriptor, &bPresent, &pDacl, &bDefaulted);

    PSID pEveryone = nullptr;
    ::ConvertStringSidToSidW(L"S-1-1-0", &pEveryone);
    PSID pOwnerRights = nullptr;
    ::ConvertStringSidToSidW(L"S-1-3-4", &pOwnerRights);

    std::vector<Grant> grants;
    bool bOwnerRightsListed = false;
    if (!bPresent || pDacl == nullptr) {
        AddGrant(grants, pEveryone, dwUnsafe);
    } else {
        std::vector<Grant> denied;
        for (DWORD i = 0; i < pDacl->AceCount; ++i) {
            ACE_HEADER* pHeader = nullptr;
            if (!::GetAce(pDacl, i, reinterpret_cast<void**>(&pHeader))) continue;
            if ((pHeader->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
            if (pHeader->AceType != ACCESS_ALLOWED_ACE_TYPE && pHeader->AceType != ACCESS_DENIED_ACE_TYPE) continue;
            // Allow and deny entries have the same layout.
            auto* pAce = reinterpret_cast<ACCESS_ALLOWED_ACE*>(pHeader);
            PSID pSid = &pAce->SidStart;
            DWORD dwMask = pAce->Mask;
            ::MapGenericMask(&dwMask, const_cast<GENERIC_MAPPING*>(&kFileMapping));
            if (pHeader->AceType == ACCESS_DENIED_ACE_TYPE) {
                AddGrant(denied, pSid, dwMask);
                continue;
            }
            // An OWNER RIGHTS entry replaces what the owner may do implicitly.
            if (::EqualSid(pSid, pOwnerRights)) {
                bOwnerRightsListed = true;
                if (pOwner != nullptr) pSid = pOwner;
            }
            DWORD dwDenied = 0;
            for (const Grant& deny : denied) {
                if (::EqualSid(const_cast<BYTE*>(deny.sid.data()), pSid) ||
                    ::EqualSid(const_cast<BYTE*>(deny.sid.data()), pEveryone)) {
                    dwDenied |= deny.dwRights;
                }
            }
            AddGrant(grants, pSid, dwMask & dwUnsafe & ~dwDenied);
        }
    }
    // The owner may change the DACL whatever it says (unless an OWNER RIGHTS
    // entry says otherwise).
    if (pOwner != nullptr && !bOwnerRightsListed) AddGrant(grants, pOwner, WRITE_DAC);

    for (const Grant& grant : grants) {
        PSID pSid = const_cast<BYTE*>(grant.sid.data());
        if (IsTrusted(pSid)) continue;
        UnsafeWriter writer;
        writer.strObject = strPath;
        writer.bFolder = bFolder;
        writer.strSid = SidText(pSid);
        writer.strAccount = AccountName(pSid);
        if (writer.strAccount.IsEmpty()) writer.strAccount = writer.strSid;
        writer.dwRights = grant.dwRights;
        writers.push_back(writer);
    }
    if (pEveryone != nullptr) ::LocalFree(pEveryone);
    if (pOwnerRights != nullptr) ::LocalFree(pOwnerRights);
}

// The folder that holds the file: "C:\dir" for "C:\dir\a.exe", "C:\" for "C:\a.exe".
CString FolderOf(const CString& strPath)
{
    const int nSlash = strPath.ReverseFind(L'\\');
    if (nSlash < 0) return CString();
    if (nSlash == 2 && strPath[1] == L':') return strPath.Left(3);
    return strPath.Left(nSlash);
}

}  // namespace

void SetFileSecurity(IFileSecurity* pSecurity)
{
    s_pFileSecurity = pSecurity;
}

DWORD FindUnsafeWriters(const CString& strExecutable, std::vector<UnsafeWriter>& writers)
{
    writers.clear();
    const CString strFolder = FolderOf(strExecutable);
    if (strFolder.IsEmpty()) return ERROR_INVALID_NAME;

    std::vector<BYTE> fileDescriptor;
    DWORD dwError = FileSecurity().Read(strExecutable, fileDescriptor);
    if (dwError != ERROR_SUCCESS) return dwError;
    std::vector<BYTE> folderDescriptor;
    dwError = FileSecurity().Read(strFolder, folderDescriptor);
    if (dwError != ERROR_SUCCESS) return dwError;

    CheckObject(strExecutable, false, fileDescriptor, writers);
    CheckObject(strFolder, true, folderDescriptor, writers);
    return ERROR_SUCCESS;
}
