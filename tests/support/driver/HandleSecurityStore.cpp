#include "HandleSecurityStore.h"

#include <aclapi.h>
#include <sddl.h>

#include <cwctype>

#include "access/PasswordFileSecurity.h"

namespace testsupport {

namespace {

std::wstring SidString(PSID pSid)
{
    LPWSTR psz = nullptr;
    if (!::ConvertSidToStringSidW(pSid, &psz)) return L"";
    std::wstring text(psz);
    ::LocalFree(psz);
    return text;
}

}  // namespace

std::vector<DaclEntry> DaclEntries(const std::vector<BYTE>& descriptor, bool* pProtected)
{
    std::vector<DaclEntry> entries;
    if (descriptor.empty()) return entries;
    PSECURITY_DESCRIPTOR pSd = const_cast<BYTE*>(descriptor.data());
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD dwRevision = 0;
    if (pProtected && ::GetSecurityDescriptorControl(pSd, &control, &dwRevision))
        *pProtected = (control & SE_DACL_PROTECTED) != 0;
    BOOL bPresent = FALSE, bDefaulted = FALSE;
    PACL pDacl = nullptr;
    if (!::GetSecurityDescriptorDacl(pSd, &bPresent, &pDacl, &bDefaulted) || !bPresent || !pDacl) return entries;
    for (DWORD i = 0; i < pDacl->AceCount; ++i) {
        void* pAce = nullptr;
        if (!::GetAce(pDacl, i, &pAce)) continue;
        auto* pAllowed = static_cast<ACCESS_ALLOWED_ACE*>(pAce);
        if (pAllowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        entries.push_back({SidString(&pAllowed->SidStart), pAllowed->Mask, pAllowed->Header.AceFlags});
    }
    return entries;
}

std::wstring HandleSecurityStore::Key(const std::wstring& path)
{
    std::wstring key = path;
    for (wchar_t& ch : key) ch = static_cast<wchar_t>(std::towlower(ch));
    return key;
}

DWORD HandleSecurityStore::ReadDacl(HANDLE hObject, const CString& strPath, std::vector<BYTE>& descriptor)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_written.find(Key(strPath.Str()));
        if (it != m_written.end()) {
            descriptor = it->second.first;
            return ERROR_SUCCESS;
        }
    }
    PSECURITY_DESCRIPTOR pSd = nullptr;
    const DWORD dwError = ::GetSecurityInfo(hObject, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                            nullptr, nullptr, &pSd);
    if (dwError != ERROR_SUCCESS) return dwError;
    const BYTE* p = static_cast<const BYTE*>(pSd);
    descriptor.assign(p, p + ::GetSecurityDescriptorLength(pSd));
    ::LocalFree(pSd);
    return ERROR_SUCCESS;
}

DWORD HandleSecurityStore::WriteDacl(HANDLE hObject, const CString& strPath, const std::vector<BYTE>& descriptor,
                                     bool bProtected)
{
    // The handle must be one that may change the DACL, as on Windows.
    if (hObject == nullptr || hObject == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    std::vector<BYTE> kept = descriptor;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD dwRevision = 0;
    if (::GetSecurityDescriptorControl(kept.data(), &control, &dwRevision)) {
        // Self-relative: the control word follows the revision and Sbz1.
        auto* pControl = reinterpret_cast<SECURITY_DESCRIPTOR_CONTROL*>(kept.data() + 2);
        *pControl = bProtected ? static_cast<SECURITY_DESCRIPTOR_CONTROL>(*pControl | SE_DACL_PROTECTED)
                               : static_cast<SECURITY_DESCRIPTOR_CONTROL>(*pControl & ~SE_DACL_PROTECTED);
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_written[Key(strPath.Str())] = {kept, bProtected};
    return ERROR_SUCCESS;
}

bool HandleSecurityStore::Written(const std::wstring& path) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_written.count(Key(path)) != 0;
}

std::vector<DaclEntry> HandleSecurityStore::Entries(const std::wstring& path, bool* pProtected) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_written.find(Key(path));
    if (it == m_written.end()) return {};
    return DaclEntries(it->second.first, pProtected);
}

DWORD HandleSecurityStore::RightsOf(const std::wstring& path, const std::wstring& sid) const
{
    DWORD dwRights = 0;
    for (const DaclEntry& entry : Entries(path))
        if (entry.sid == sid) dwRights |= entry.dwRights;
    return dwRights;
}

DWORD HandleSecurityStore::ReadBackRightsOf(const std::wstring& path, const std::wstring& sid)
{
    HANDLE h = ::CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    std::vector<BYTE> descriptor;
    const DWORD dwError = ReadDacl(h, path.c_str(), descriptor);
    ::CloseHandle(h);
    if (dwError != ERROR_SUCCESS) return 0;
    DWORD dwRights = 0;
    for (const DaclEntry& entry : DaclEntries(descriptor))
        if (entry.sid == sid && !(entry.flags & INHERIT_ONLY_ACE)) dwRights |= entry.dwRights;
    return dwRights;
}

std::vector<std::wstring> HandleSecurityStore::Paths() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::wstring> paths;
    for (const auto& written : m_written) paths.push_back(written.first);
    return paths;
}

std::wstring CurrentUserSidText()
{
    std::vector<BYTE> sid;
    if (!CurrentUserSid(sid)) return L"";
    return SidString(sid.data());
}

}  // namespace testsupport
