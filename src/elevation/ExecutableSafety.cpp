#include "elevation/ExecutableSafety.h"

#include <aclapi.h>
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

// Only well-known administrative SIDs: no user account is trusted, not even
// one in the Administrators group, since that user's unelevated programs run
// with the account's own SID and may use every right granted to it.
bool IsTrusted(PSID pSid)
{
    // CREATOR OWNER and CREATOR GROUP in an entry that applies to the object
    // itself match no one.
    if (SidIs(pSid, L"S-1-3-0") || SidIs(pSid, L"S-1-3-1")) return true;
    return SidIs(pSid, L"S-1-5-18") || SidIs(pSid, L"S-1-5-32-544") || SidIs(pSid, kTrustedInstaller) ||
           IsDomainAdministratorGroup(pSid);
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

void CheckObject(const CString& strPath, bool bFolder, DWORD dwUnsafe, const std::vector<BYTE>& descriptor,
                 std::vector<UnsafeWriter>& writers)
{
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

// The folder that holds the path: "C:\dir" for "C:\dir\a.exe", "C:\" for
// "C:\a.exe"; empty above the volume's root ("C:\", "\\server\share").
CString FolderOf(const CString& strPath)
{
    const int nSlash = strPath.ReverseFind(L'\\');
    if (nSlash < 0 || nSlash == strPath.GetLength() - 1) return CString();
    if (nSlash == 2 && strPath[1] == L':') return strPath.Left(3);
    if (strPath.Left(2) == L"\\\\") {
        // \\server\share is the root: it has a slash after the server's name only.
        const int nServerEnd = strPath.Find(L'\\', 2);
        if (nServerEnd < 0 || nSlash <= nServerEnd) return CString();
    }
    return strPath.Left(nSlash);
}

// An object whose DACL cannot be read: nobody can say who may change it,
// which counts as unsafe.
void AddUnreadable(const CString& strPath, bool bFolder, DWORD dwError, std::vector<UnsafeWriter>& writers)
{
    UnsafeWriter writer;
    writer.strObject = strPath;
    writer.bFolder = bFolder;
    writer.dwReadError = dwError;
    writers.push_back(writer);
}

void CheckPath(const CString& strPath, bool bFolder, DWORD dwUnsafe, std::vector<UnsafeWriter>& writers)
{
    std::vector<BYTE> descriptor;
    const DWORD dwError = FileSecurity().Read(strPath, descriptor);
    if (dwError != ERROR_SUCCESS) {
        AddUnreadable(strPath, bFolder, dwError, writers);
        return;
    }
    CheckObject(strPath, bFolder, dwUnsafe, descriptor, writers);
}

// The folders above strFolder up to the volume's root: anyone who may delete
// or rename a folder in them, or change their rights, can put another folder
// in its place.
void CheckAncestors(const CString& strFolder, std::vector<UnsafeWriter>& writers)
{
    for (CString strAncestor = FolderOf(strFolder); !strAncestor.IsEmpty(); strAncestor = FolderOf(strAncestor)) {
        CheckPath(strAncestor, true, kUnsafeAncestorRights, writers);
    }
}

bool IsMissing(DWORD dwError)
{
    return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND;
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
    if (strFolder.IsEmpty() || strExecutable.Find(L'\\') < 0) return ERROR_INVALID_NAME;

    std::vector<BYTE> fileDescriptor;
    const DWORD dwError = FileSecurity().Read(strExecutable, fileDescriptor);
    if (IsMissing(dwError)) return dwError;
    if (dwError != ERROR_SUCCESS) {
        AddUnreadable(strExecutable, false, dwError, writers);
    } else {
        CheckObject(strExecutable, false, kUnsafeFileRights, fileDescriptor, writers);
    }
    CheckPath(strFolder, true, kUnsafeFolderRights, writers);
    CheckAncestors(strFolder, writers);
    return ERROR_SUCCESS;
}

DWORD FindUnsafeFolderWriters(const CString& strFolder, bool bWithAncestors, std::vector<UnsafeWriter>& writers)
{
    std::vector<BYTE> descriptor;
    const DWORD dwError = FileSecurity().Read(strFolder, descriptor);
    if (IsMissing(dwError)) return dwError;
    if (dwError != ERROR_SUCCESS) {
        AddUnreadable(strFolder, true, dwError, writers);
    } else {
        CheckObject(strFolder, true, kUnsafeFolderRights, descriptor, writers);
    }
    if (bWithAncestors) CheckAncestors(strFolder, writers);
    return ERROR_SUCCESS;
}
