#include "service/ServiceAccountAccess.h"

#include <SystemError.h>

#include <aclapi.h>

#include "common/ServiceAccount.h"

namespace {

class CNamedFileGrants : public IFileGrants {
public:
    DWORD Grant(const CString& strPath, PSID pSid, DWORD dwRights) override
    {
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
        if (dwError != ERROR_SUCCESS) {
            strProblem.Format(L"The service's account %ls could not be given access to %ls.\r\n\r\n%ls",
                              ServiceAccountName().GetString(), grant.strPath.GetString(),
                              AfxFormatSystemError(dwError).GetString());
            return dwError;
        }
    }
    return ERROR_SUCCESS;
}
