#include "service/ServiceAccountAccess.h"

#include <SystemError.h>

#include <aclapi.h>

#include "common/ServiceAccount.h"
#include "common/UnlinkedFile.h"

#include <vector>

namespace {

// The folder and every folder above it up to the volume's root, each opened
// without following a link and without sharing its deletion, so that none of
// them can be renamed or replaced while the rights are set by name;
// kGrantStoppedAtLink when one of them is a link: SetNamedSecurityInfo
// would follow it and give the service's account rights somewhere else
// (C:\Windows, say).
class CHeldFolderChain {
public:
    DWORD Hold(const CString& strFolder)
    {
        CString strPath = strFolder;
        while (strPath.GetLength() > 3 && strPath[strPath.GetLength() - 1] == L'\\')
            strPath = strPath.Left(strPath.GetLength() - 1);
        // Drive "C:\" or share "\\server\share\": the chain starts below it.
        int nStart = 3;
        if (strPath.GetLength() >= 2 && strPath[0] == L'\\' && strPath[1] == L'\\') {
            const int nServerEnd = strPath.Find(L'\\', 2);
            const int nShareEnd = nServerEnd < 0 ? -1 : strPath.Find(L'\\', nServerEnd + 1);
            if (nShareEnd < 0) return ERROR_SUCCESS;  // the share itself
            nStart = nShareEnd + 1;
        }
        for (int nEnd = nStart; nEnd <= strPath.GetLength(); ++nEnd) {
            if (nEnd < strPath.GetLength() && strPath[nEnd] != L'\\') continue;
            if (nEnd == nStart) continue;
            const CString strPrefix = strPath.Left(nEnd);
            // Long paths reach the file system only in their extended form.
            const CString strOpen =
                strPrefix.GetLength() >= MAX_PATH && strPrefix[1] == L':' ? L"\\\\?\\" + strPrefix : strPrefix;
            m_folders.emplace_back();
            DWORD dwAttributes = 0;
            const DWORD dwError =
                OpenUnlinked(strOpen, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, m_folders.back(),
                             dwAttributes);
            if (dwError != ERROR_SUCCESS) return dwError;
            if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return kGrantStoppedAtLink;
        }
        return ERROR_SUCCESS;
    }

private:
    std::vector<CHandle> m_folders;
};

class CNamedFileGrants : public IFileGrants {
public:
    DWORD Grant(const CString& strPath, PSID pSid, DWORD dwRights) override
    {
        CHeldFolderChain chain;
        const DWORD dwHeld = chain.Hold(strPath);
        if (dwHeld != ERROR_SUCCESS) return dwHeld;
        LPWSTR pszPath = const_cast<LPWSTR>(strPath.GetString());
        PACL pDacl = nullptr;
        PSECURITY_DESCRIPTOR pDescriptor = nullptr;
        DWORD dwError = ::GetNamedSecurityInfoW(pszPath, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                                nullptr, &pDacl, nullptr, &pDescriptor);
        if (dwError != ERROR_SUCCESS) return dwError;
        EXPLICIT_ACCESSW access = {};
        access.grfAccessPermissions = dwRights;
        access.grfAccessMode = GRANT_ACCESS;
        access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        access.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
        access.Trustee.ptstrName = static_cast<LPWSTR>(pSid);
        PACL pMerged = nullptr;
        dwError = ::SetEntriesInAclW(1, &access, pDacl, &pMerged);
        if (dwError == ERROR_SUCCESS) {
            dwError = ::SetNamedSecurityInfoW(pszPath, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                              pMerged, nullptr);
        }
        if (pMerged != nullptr) ::LocalFree(pMerged);
        ::LocalFree(pDescriptor);
        return dwError;
    }
};

IFileGrants* s_pGrants = nullptr;

CString FolderOf(const CString& strPath)
{
    const int nSlash = strPath.ReverseFind(L'\\');
    if (nSlash < 0) return CString();
    if (nSlash == 2 && strPath[1] == L':') return strPath.Left(3);
    return strPath.Left(nSlash);
}

}  // namespace

IFileGrants& FileGrants()
{
    static CNamedFileGrants s_named;
    return s_pGrants != nullptr ? *s_pGrants : s_named;
}

void SetFileGrants(IFileGrants* pGrants)
{
    s_pGrants = pGrants;
}

DWORD GrantServiceAccountAccess(const CString& strRepositoryRoot, const CString& strExecutable, CString& strProblem)
{
    strProblem.Empty();
    if (ServiceAccountName().IsEmpty()) return ERROR_SUCCESS;
    std::vector<BYTE> sid;
    if (!ServiceAccountSid(sid)) {
        strProblem = L"The service's account could not be determined.";
        return ERROR_INVALID_SID;
    }
    const struct {
        CString strPath;
        DWORD dwRights;
    } grants[] = {{strRepositoryRoot, kServiceAccountRootRights},
                  {FolderOf(strExecutable), kServiceAccountProgramRights}};
    for (const auto& grant : grants) {
        const DWORD dwError = FileGrants().Grant(grant.strPath, sid.data(), grant.dwRights);
        if (dwError == kGrantStoppedAtLink) {
            strProblem.Format(L"%ls, or a folder above it, is a link to another place (a junction or a symbolic "
                              L"link). The service's account %ls is given no rights through a link: choose the "
                              L"folder itself.",
                              grant.strPath.GetString(), ServiceAccountName().GetString());
            return dwError;
        }
        if (dwError != ERROR_SUCCESS) {
            strProblem.Format(L"The service's account %ls could not be given access to %ls.\r\n\r\n%ls",
                              ServiceAccountName().GetString(), grant.strPath.GetString(),
                              AfxFormatSystemError(dwError).GetString());
            return dwError;
        }
    }
    return ERROR_SUCCESS;
}
