#include "access/AccessFilesGrant.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>

#include <Handle.h>
#include <SystemError.h>

#include "common/ServiceAccount.h"
#include "common/UnlinkedFile.h"
#include "access/PasswordFileSecurity.h"
#include "repository/RepositoryList.h"
#include "access/SvnserveConfEditor.h"

namespace {

// Other programs may read and write what is opened here while the grant
// runs, but none may rename or delete it.
constexpr DWORD kShareNoDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kDaclAccess = READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES;

class CSystemHandleSecurity : public IHandleSecurity {
public:
    DWORD ReadDacl(HANDLE hObject, const CString&, std::vector<BYTE>& descriptor) override
    {
        PSECURITY_DESCRIPTOR pSd = nullptr;
        const DWORD dwError = ::GetSecurityInfo(hObject, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                                nullptr, nullptr, &pSd);
        if (dwError != ERROR_SUCCESS) return dwError;
        const BYTE* p = static_cast<const BYTE*>(pSd);
        descriptor.assign(p, p + ::GetSecurityDescriptorLength(pSd));
        ::LocalFree(pSd);
        return ERROR_SUCCESS;
    }
    DWORD WriteDacl(HANDLE hObject, const CString&, const std::vector<BYTE>& descriptor, bool bProtected) override
    {
        BOOL bPresent = FALSE, bDefaulted = FALSE;
        PACL pDacl = nullptr;
        if (!::GetSecurityDescriptorDacl(const_cast<BYTE*>(descriptor.data()), &bPresent, &pDacl, &bDefaulted))
            return ::GetLastError();
        const SECURITY_INFORMATION info =
            DACL_SECURITY_INFORMATION |
            (bProtected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
        return ::SetSecurityInfo(hObject, SE_FILE_OBJECT, info, nullptr, nullptr, pDacl, nullptr);
    }
};

CSystemHandleSecurity g_systemSecurity;
IHandleSecurity* g_pSecurity = &g_systemSecurity;

// The control word of a self-relative descriptor (as GetSecurityInfo gives
// them), read in place: GetSecurityDescriptorControl is not known to be in
// Windows 2000's advapi32.
SECURITY_DESCRIPTOR_CONTROL DescriptorControl(const std::vector<BYTE>& descriptor)
{
    if (descriptor.size() < sizeof(SECURITY_DESCRIPTOR_RELATIVE)) return 0;
    return reinterpret_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(descriptor.data())->Control;
}

std::vector<BYTE> CopyOfSid(PSID pSid)
{
    const BYTE* p = static_cast<const BYTE*>(pSid);
    return std::vector<BYTE>(p, p + ::GetLengthSid(pSid));
}

bool WellKnownSid(const wchar_t* pszSid, std::vector<BYTE>& sid)
{
    PSID pSid = nullptr;
    if (!::ConvertStringSidToSidW(pszSid, &pSid)) return false;
    sid = CopyOfSid(pSid);
    ::LocalFree(pSid);
    return true;
}

struct AllowEntry {
    std::vector<BYTE> sid;
    DWORD dwRights;
};

// A self-relative descriptor whose DACL allows exactly the entries, each
// inherited by files and folders inside.
bool BuildInheritedDescriptor(const std::vector<AllowEntry>& entries, std::vector<BYTE>& descriptor)
{
    DWORD dwAclSize = sizeof(ACL);
    for (const AllowEntry& entry : entries)
        dwAclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(entry.sid.size());
    std::vector<BYTE> acl(dwAclSize);
    PACL pAcl = reinterpret_cast<PACL>(acl.data());
    if (!::InitializeAcl(pAcl, dwAclSize, ACL_REVISION)) return false;
    for (DWORD i = 0; i < entries.size(); ++i) {
        // AddAccessAllowedAce and then the flags: the ...Ex form is not
        // known to be in Windows 2000's advapi32.
        void* pAce = nullptr;
        if (!::AddAccessAllowedAce(pAcl, ACL_REVISION, entries[i].dwRights, const_cast<BYTE*>(entries[i].sid.data())) ||
            !::GetAce(pAcl, i, &pAce))
            return false;
        static_cast<ACE_HEADER*>(pAce)->AceFlags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    }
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

// The access folder's rights (see AccessFilesGrant.h).
bool AccessFolderDescriptor(const std::vector<BYTE>& user, std::vector<BYTE>& descriptor)
{
    std::vector<AllowEntry> entries(2);
    if (!WellKnownSid(L"BA", entries[0].sid) || !WellKnownSid(L"SY", entries[1].sid)) return false;
    entries[0].dwRights = entries[1].dwRights = FILE_ALL_ACCESS;
    std::vector<BYTE> service;
    // On Windows 2000 the service runs as SYSTEM, which has its entry already.
    if (ServiceAccountSid(service) && !::EqualSid(service.data(), entries[1].sid.data()))
        entries.push_back({service, FILE_GENERIC_READ});
    entries.push_back({user, kAccessFolderUserRights});
    return BuildInheritedDescriptor(entries, descriptor);
}

CString Joined(const CString& strFolder, const CString& strName)
{
    return strFolder.Right(1) == L"\\" ? strFolder + strName : strFolder + L"\\" + strName;
}

// Sentences about one path.
CString Sentence(LPCWSTR pszFormat, const CString& strPath, DWORD dwError)
{
    CString strText;
    strText.Format(pszFormat, strPath.GetString(), AfxFormatSystemError(dwError).GetString());
    return strText;
}

class CGrant {
public:
    CGrant(PSID pUser, CString& strProblem) : m_user(CopyOfSid(pUser)), m_strProblem(strProblem) {}

    // Opens a folder or file below the root (or the root) without following
    // a link; refuses a link, and a file where a folder must be.
    DWORD Open(const CString& strPath, DWORD dwAccess, bool bFolder, CHandle& handle)
    {
        DWORD dwAttributes = 0, nLinks = 1;
        const DWORD dwError = OpenUnlinked(strPath, dwAccess, kShareNoDelete, handle, dwAttributes, &nLinks);
        if (dwError != ERROR_SUCCESS) {
            m_strProblem = Sentence(L"%ls could not be opened: %ls", strPath, dwError);
            return dwError;
        }
        if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            m_strProblem.Format(L"%ls is a link to another place (a junction or a symbolic link), so no rights were "
                                L"given there. The access files of a root must be in folders of the root itself.",
                                strPath.GetString());
            return ERROR_ACCESS_DENIED;
        }
        // A second name would carry the rights to a file elsewhere (hard
        // links share one DACL).
        if (!bFolder && nLinks > 1) {
            m_strProblem.Format(L"%ls is also a file elsewhere (it has %lu names), so no rights were given there.",
                                strPath.GetString(), nLinks);
            return ERROR_ACCESS_DENIED;
        }
        if (bFolder != ((dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
            m_strProblem = Sentence(bFolder ? L"%ls is not a folder: %ls" : L"%ls is a folder, not a file: %ls",
                                    strPath, bFolder ? ERROR_DIRECTORY : ERROR_ACCESS_DENIED);
            return bFolder ? ERROR_DIRECTORY : ERROR_ACCESS_DENIED;
        }
        return ERROR_SUCCESS;
    }

    // Opens each folder below the root down to strRelative ("team\\project";
    // "" for the root itself), keeping them open in the chain.
    DWORD OpenChain(const CString& strRoot, const CString& strRelative, std::vector<CHandle>& chain)
    {
        CString strPath = strRoot;
        int nStart = 0;
        while (nStart < strRelative.GetLength()) {
            int nSlash = strRelative.Find(L'\\', nStart);
            if (nSlash < 0) nSlash = strRelative.GetLength();
            strPath = Joined(strPath, strRelative.Mid(nStart, nSlash - nStart));
            nStart = nSlash + 1;
            CHandle folder;
            const DWORD dwError = Open(strPath, FILE_READ_ATTRIBUTES, true, folder);
            if (dwError != ERROR_SUCCESS) return dwError;
            chain.push_back(std::move(folder));
        }
        return ERROR_SUCCESS;
    }

    DWORD Write(HANDLE hObject, const CString& strPath, const std::vector<BYTE>& descriptor, bool bProtected)
    {
        const DWORD dwError = g_pSecurity->WriteDacl(hObject, strPath, descriptor, bProtected);
        if (dwError != ERROR_SUCCESS)
            m_strProblem = Sentence(L"The rights of %ls could not be set: %ls", strPath, dwError);
        return dwError;
    }

    // Adds one allow entry for the user to what the object has.
    DWORD Merge(HANDLE hObject, const CString& strPath, DWORD dwRights, DWORD dwInheritance)
    {
        std::vector<BYTE> current;
        DWORD dwError = g_pSecurity->ReadDacl(hObject, strPath, current);
        if (dwError != ERROR_SUCCESS) {
            m_strProblem = Sentence(L"The rights of %ls could not be read: %ls", strPath, dwError);
            return dwError;
        }
        BOOL bPresent = FALSE, bDefaulted = FALSE;
        PACL pOld = nullptr;
        PSECURITY_DESCRIPTOR pCurrent = current.data();
        if (current.size() < sizeof(SECURITY_DESCRIPTOR_RELATIVE) ||
            !::GetSecurityDescriptorDacl(pCurrent, &bPresent, &pOld, &bDefaulted)) {
            dwError = ::GetLastError();
            m_strProblem = Sentence(L"The rights of %ls could not be read: %ls", strPath, dwError);
            return dwError;
        }
        if (HasEntry(bPresent ? pOld : nullptr, dwRights, dwInheritance != NO_INHERITANCE)) return ERROR_SUCCESS;
        EXPLICIT_ACCESSW access = {};
        access.grfAccessPermissions = dwRights;
        access.grfAccessMode = GRANT_ACCESS;
        access.grfInheritance = dwInheritance;
        access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        access.Trustee.TrusteeType = TRUSTEE_IS_USER;
        access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(m_user.data());
        PACL pNew = nullptr;
        dwError = ::SetEntriesInAclW(1, &access, bPresent ? pOld : nullptr, &pNew);
        if (dwError != ERROR_SUCCESS) {
            m_strProblem = Sentence(L"The rights of %ls could not be prepared: %ls", strPath, dwError);
            return dwError;
        }
        std::unique_ptr<ACL, HLOCAL (*)(HLOCAL)> newAcl(pNew, [](HLOCAL h) { return ::LocalFree(h); });
        SECURITY_DESCRIPTOR absolute;
        std::vector<BYTE> updated;
        DWORD dwLength = 0;
        if (!::InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
            !::SetSecurityDescriptorDacl(&absolute, TRUE, pNew, FALSE) ||
            (!::MakeSelfRelativeSD(&absolute, nullptr, &dwLength) && ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)) {
            dwError = ::GetLastError();
            m_strProblem = Sentence(L"The rights of %ls could not be prepared: %ls", strPath, dwError);
            return dwError;
        }
        updated.assign(dwLength, 0);
        if (!::MakeSelfRelativeSD(&absolute, updated.data(), &dwLength)) {
            dwError = ::GetLastError();
            m_strProblem = Sentence(L"The rights of %ls could not be prepared: %ls", strPath, dwError);
            return dwError;
        }
        return Write(hObject, strPath, updated, (DescriptorControl(current) & SE_DACL_PROTECTED) != 0);
    }

    // Whether the DACL has an entry of its own (not inherited) that gives
    // the user these rights already, passed on to children when asked.
    bool HasEntry(PACL pAcl, DWORD dwRights, bool bInherited) const
    {
        if (!pAcl) return false;
        const BYTE kInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
        for (DWORD i = 0; i < pAcl->AceCount; ++i) {
            void* pAce = nullptr;
            if (!::GetAce(pAcl, i, &pAce)) continue;
            const auto* pAllowed = static_cast<const ACCESS_ALLOWED_ACE*>(pAce);
            if (pAllowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || (pAllowed->Header.AceFlags & INHERITED_ACE) ||
                (pAllowed->Header.AceFlags & INHERIT_ONLY_ACE))
                continue;
            if (bInherited && (pAllowed->Header.AceFlags & kInherit) != kInherit) continue;
            if (!::EqualSid(const_cast<DWORD*>(&pAllowed->SidStart), const_cast<BYTE*>(m_user.data()))) continue;
            if ((pAllowed->Mask & dwRights) == dwRights) return true;
        }
        return false;
    }

    DWORD AccessFolder(const CString& strRoot)
    {
        const CString strFolder = RootAccessFolder(strRoot);
        std::vector<BYTE> descriptor;
        if (!AccessFolderDescriptor(m_user, descriptor)) {
            const DWORD dwError = ::GetLastError();
            m_strProblem = Sentence(L"The rights of %ls could not be prepared: %ls", strFolder, dwError);
            return dwError;
        }
        // Made with its rights, so it is never open to more than these.
        SECURITY_ATTRIBUTES sa = {sizeof sa, descriptor.data(), FALSE};
        if (!::CreateDirectoryW(strFolder, &sa) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
            const DWORD dwError = ::GetLastError();
            m_strProblem = Sentence(L"The folder %ls could not be made: %ls", strFolder, dwError);
            return dwError;
        }
        CHandle folder;
        DWORD dwError = Open(strFolder, kDaclAccess, true, folder);
        if (dwError == ERROR_SUCCESS) dwError = Write(folder, strFolder, descriptor, true);
        if (dwError != ERROR_SUCCESS) return dwError;

        // Files made before (by an administrator, another user) have rights
        // of their own: the password file gets the password file's DACL with
        // this user as its reader, the access file one entry for the user.
        const CString strPasswords = RootPasswordFile(strRoot);
        if (::GetFileAttributesW(strPasswords) != INVALID_FILE_ATTRIBUTES) {
            std::vector<BYTE> passwords;
            if (!BuildPasswordFileDescriptor(m_user, passwords)) {
                dwError = ::GetLastError();
                m_strProblem = Sentence(L"The rights of %ls could not be prepared: %ls", strPasswords, dwError);
                return dwError;
            }
            CHandle file;
            dwError = Open(strPasswords, kDaclAccess, false, file);
            if (dwError == ERROR_SUCCESS) dwError = Write(file, strPasswords, passwords, true);
            if (dwError != ERROR_SUCCESS) return dwError;
        }
        const CString strAuthz = RootAuthzFile(strRoot);
        if (::GetFileAttributesW(strAuthz) != INVALID_FILE_ATTRIBUTES) {
            CHandle file;
            dwError = Open(strAuthz, kDaclAccess, false, file);
            if (dwError == ERROR_SUCCESS) dwError = Merge(file, strAuthz, kConfUserRights, NO_INHERITANCE);
            if (dwError != ERROR_SUCCESS) return dwError;
        }
        return ERROR_SUCCESS;
    }

    DWORD Repository(const CString& strRoot, const CString& strRelative)
    {
        std::vector<CHandle> chain;
        DWORD dwError = OpenChain(strRoot, strRelative, chain);
        if (dwError != ERROR_SUCCESS) return dwError;
        const CString strFolder = strRelative.IsEmpty() ? strRoot : Joined(strRoot, strRelative);
        const CString strConf = Joined(strFolder, L"conf");
        CHandle conf;
        dwError = Open(strConf, kDaclAccess, true, conf);
        if (dwError == ERROR_SUCCESS)
            dwError = Merge(conf, strConf, kConfUserRights, SUB_CONTAINERS_AND_OBJECTS_INHERIT);
        if (dwError != ERROR_SUCCESS) return dwError;
        const CString strFile = strConf + L"\\svnserve.conf";
        if (::GetFileAttributesW(strFile) == INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;
        CHandle file;
        dwError = Open(strFile, kDaclAccess, false, file);
        if (dwError == ERROR_SUCCESS) dwError = Merge(file, strFile, kConfUserRights, NO_INHERITANCE);
        return dwError;
    }

private:
    std::vector<BYTE> m_user;
    CString& m_strProblem;
};

CString WithoutTrailingSeparators(const CString& strPath)
{
    CString strResult = strPath;
    // "C:\" keeps its separator.
    while (strResult.GetLength() > 3 && (strResult.Right(1) == L"\\" || strResult.Right(1) == L"/"))
        strResult = strResult.Left(strResult.GetLength() - 1);
    return strResult;
}

}  // namespace

DWORD GrantAccessFiles(const CString& strRootAsGiven, PSID pUser, CString& strProblem)
{
    strProblem.Empty();
    if (!pUser || !::IsValidSid(pUser)) {
        strProblem = L"The user to give the rights to is not known.";
        return ERROR_INVALID_PARAMETER;
    }
    const CString strRoot = WithoutTrailingSeparators(strRootAsGiven);
    CGrant grant(pUser, strProblem);
    // The root stays open, without delete sharing, until the grant is done.
    CHandle root;
    DWORD dwError = grant.Open(strRoot, FILE_READ_ATTRIBUTES, true, root);
    if (dwError != ERROR_SUCCESS) return dwError;
    dwError = grant.AccessFolder(strRoot);
    if (dwError != ERROR_SUCCESS) return dwError;
    const RepositoryList list = ListRepositories(strRoot);
    if (list.bRootIsRepository) return grant.Repository(strRoot, CString());
    for (const CString& strRelative : list.repositories) {
        dwError = grant.Repository(strRoot, strRelative);
        if (dwError != ERROR_SUCCESS) return dwError;
    }
    return ERROR_SUCCESS;
}

void SetHandleSecurity(IHandleSecurity* pSecurity)
{
    g_pSecurity = pSecurity ? pSecurity : &g_systemSecurity;
}
