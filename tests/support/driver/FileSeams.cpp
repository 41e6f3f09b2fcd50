#include "FileSeams.h"

#include <aclapi.h>
#include <sddl.h>

#include "common/ServiceAccount.h"
#include "service/ServiceSecurity.h"

namespace testsupport {

namespace {

std::wstring SidString(PSID pSid)
{
    LPWSTR psz = nullptr;
    if (!::ConvertSidToStringSidW(pSid, &psz)) return std::wstring();
    std::wstring text = psz;
    ::LocalFree(psz);
    return text;
}

std::wstring Upper(std::wstring text)
{
    for (wchar_t& ch : text) ch = static_cast<wchar_t>(towupper(ch));
    return text;
}

}  // namespace

DWORD AdministratorInstalledFiles::Read(const CString& strPath, std::vector<BYTE>& descriptor)
{
    descriptor.clear();
    PSECURITY_DESCRIPTOR pReal = nullptr;
    DWORD dwError = ::GetNamedSecurityInfoW(strPath, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                            nullptr, nullptr, nullptr, nullptr, &pReal);
    if (dwError != ERROR_SUCCESS) return dwError;
    LPWSTR pszSddl = nullptr;
    const BOOL bText = ::ConvertSecurityDescriptorToStringSecurityDescriptorW(
        pReal, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &pszSddl, nullptr);
    ::LocalFree(pReal);
    if (!bText) return ::GetLastError();
    std::wstring sddl = pszSddl;
    ::LocalFree(pszSddl);

    CString strUser;
    if (CurrentUserSid(strUser) == ERROR_SUCCESS && !strUser.IsEmpty()) {
        const std::wstring user = strUser.Str();
        for (size_t at = sddl.find(user); at != std::wstring::npos; at = sddl.find(user, at)) {
            sddl.replace(at, user.size(), L"BA");
        }
    }
    PSECURITY_DESCRIPTOR pMade = nullptr;
    ULONG cb = 0;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &pMade, &cb)) {
        return ::GetLastError();
    }
    const BYTE* p = static_cast<const BYTE*>(pMade);
    descriptor.assign(p, p + cb);
    ::LocalFree(pMade);
    return ERROR_SUCCESS;
}

DWORD RecordingFileGrants::Grant(const CString& strPath, PSID pSid, DWORD dwRights)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_dwFail != ERROR_SUCCESS) return m_dwFail;
    m_grants.push_back({strPath.Str(), SidString(pSid), dwRights});
    return ERROR_SUCCESS;
}

void RecordingFileGrants::Fail(DWORD dwError)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dwFail = dwError;
}

std::vector<RecordedGrant> RecordingFileGrants::Grants() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_grants;
}

bool RecordingFileGrants::Has(const std::wstring& path, const std::wstring& sid, DWORD dwRights) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const RecordedGrant& grant : m_grants) {
        if (Upper(grant.path) == Upper(path) && grant.sid == sid && grant.dwRights == dwRights) return true;
    }
    return false;
}

void RecordingFileGrants::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_grants.clear();
}

ScopedFileSeams::ScopedFileSeams(IFileSecurity& security, IFileGrants& grants)
{
    SetFileSecurity(&security);
    SetFileGrants(&grants);
}

ScopedFileSeams::~ScopedFileSeams()
{
    SetFileSecurity(nullptr);
    SetFileGrants(nullptr);
}

std::wstring ServiceAccountSidText()
{
    std::vector<BYTE> sid;
    if (ServiceAccountName().IsEmpty() || !ServiceAccountSid(sid)) return std::wstring();
    return SidString(sid.data());
}

}  // namespace testsupport
