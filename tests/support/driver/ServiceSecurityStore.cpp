#include "ServiceSecurityStore.h"

#include <sddl.h>

namespace testsupport {

const wchar_t kNewServiceSddl[] =
    L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWLOCRRC;;;IU)"
    L"(A;;CCLCSWLOCRRC;;;SU)";

namespace {

std::vector<BYTE> SelfRelativeOf(const wchar_t* pszSddl)
{
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    ULONG cb = 0;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(pszSddl, SDDL_REVISION_1, &pDescriptor, &cb)) {
        return std::vector<BYTE>();
    }
    const BYTE* p = static_cast<const BYTE*>(pDescriptor);
    std::vector<BYTE> bytes(p, p + cb);
    ::LocalFree(pDescriptor);
    return bytes;
}

PACL DaclOf(const std::vector<BYTE>& descriptor)
{
    if (descriptor.empty()) return nullptr;
    BOOL bPresent = FALSE;
    BOOL bDefaulted = FALSE;
    PACL pDacl = nullptr;
    ::GetSecurityDescriptorDacl(const_cast<BYTE*>(descriptor.data()), &bPresent, &pDacl, &bDefaulted);
    return bPresent ? pDacl : nullptr;
}

}  // namespace

std::vector<ServiceSecurityStore::Entry> EntriesOf(PACL pDacl)
{
    std::vector<ServiceSecurityStore::Entry> entries;
    if (pDacl == nullptr) return entries;
    for (DWORD i = 0; i < pDacl->AceCount; ++i) {
        ACE_HEADER* pHeader = nullptr;
        if (!::GetAce(pDacl, i, reinterpret_cast<void**>(&pHeader)) ||
            (pHeader->AceType != ACCESS_ALLOWED_ACE_TYPE && pHeader->AceType != ACCESS_DENIED_ACE_TYPE)) {
            continue;
        }
        // Allow and deny entries have the same layout.
        auto* pAce = reinterpret_cast<ACCESS_ALLOWED_ACE*>(pHeader);
        LPWSTR pszSid = nullptr;
        if (!::ConvertSidToStringSidW(&pAce->SidStart, &pszSid)) continue;
        entries.push_back({pszSid, pAce->Mask, pHeader->AceFlags, pHeader->AceType});
        ::LocalFree(pszSid);
    }
    return entries;
}

std::vector<ServiceSecurityStore::Entry> AllowEntriesOf(PACL pDacl)
{
    std::vector<ServiceSecurityStore::Entry> allowed;
    for (const ServiceSecurityStore::Entry& entry : EntriesOf(pDacl)) {
        if (entry.type == ACCESS_ALLOWED_ACE_TYPE) allowed.push_back(entry);
    }
    return allowed;
}

ServiceSecurityStore::ServiceSecurityStore(const wchar_t* pszSddl) : m_descriptor(SelfRelativeOf(pszSddl)) {}

void ServiceSecurityStore::Reset(const wchar_t* pszSddl)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_descriptor = SelfRelativeOf(pszSddl);
}

void ServiceSecurityStore::ResetToNullDacl()
{
    SECURITY_DESCRIPTOR absolute;
    ::InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorDacl(&absolute, TRUE, nullptr, FALSE);
    DWORD cb = 0;
    ::MakeSelfRelativeSD(&absolute, nullptr, &cb);
    std::vector<BYTE> bytes(cb);
    ::MakeSelfRelativeSD(&absolute, bytes.data(), &cb);
    std::lock_guard<std::mutex> lock(m_lock);
    m_descriptor = bytes;
}

void ServiceSecurityStore::FailQuery(DWORD dwError)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_dwQueryFailure = dwError;
}

void ServiceSecurityStore::FailSet(DWORD dwError)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_dwSetFailure = dwError;
}

int ServiceSecurityStore::SetCalls() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nSetCalls;
}

SC_HANDLE ServiceSecurityStore::LastSetHandle() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_hLastSet;
}

std::wstring ServiceSecurityStore::Sddl() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    LPWSTR pszSddl = nullptr;
    if (m_descriptor.empty() ||
        !::ConvertSecurityDescriptorToStringSecurityDescriptorW(const_cast<BYTE*>(m_descriptor.data()),
                                                                SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                &pszSddl, nullptr)) {
        return std::wstring();
    }
    std::wstring sddl = pszSddl;
    ::LocalFree(pszSddl);
    return sddl;
}

std::vector<ServiceSecurityStore::Entry> ServiceSecurityStore::Entries() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return EntriesOf(DaclOf(m_descriptor));
}

std::vector<ServiceSecurityStore::Entry> ServiceSecurityStore::AllowEntries() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return AllowEntriesOf(DaclOf(m_descriptor));
}

bool ServiceSecurityStore::Grants(const std::wstring& sid, DWORD dwRights) const
{
    DWORD dwGranted = 0;
    for (const Entry& entry : AllowEntries()) {
        if (entry.sid == sid) dwGranted |= entry.dwRights;
    }
    return (dwGranted & dwRights) == dwRights;
}

BOOL ServiceSecurityStore::Query(SC_HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR pDescriptor, DWORD cbBuffer,
                                 LPDWORD pcbNeeded)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_dwQueryFailure != ERROR_SUCCESS) {
        ::SetLastError(m_dwQueryFailure);
        return FALSE;
    }
    *pcbNeeded = static_cast<DWORD>(m_descriptor.size());
    if (cbBuffer < m_descriptor.size()) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(pDescriptor, m_descriptor.data(), m_descriptor.size());
    return TRUE;
}

BOOL ServiceSecurityStore::Set(SC_HANDLE hService, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR pDescriptor)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_nSetCalls;
    m_hLastSet = hService;
    if (m_dwSetFailure != ERROR_SUCCESS) {
        ::SetLastError(m_dwSetFailure);
        return FALSE;
    }
    if (info != DACL_SECURITY_INFORMATION) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD dwRevision = 0;
    if (::GetSecurityDescriptorControl(pDescriptor, &control, &dwRevision) && (control & SE_SELF_RELATIVE) != 0) {
        const BYTE* p = static_cast<const BYTE*>(pDescriptor);
        m_descriptor.assign(p, p + ::GetSecurityDescriptorLength(pDescriptor));
        return TRUE;
    }
    DWORD cb = 0;
    ::MakeSelfRelativeSD(pDescriptor, nullptr, &cb);
    std::vector<BYTE> bytes(cb);
    if (cb == 0 || !::MakeSelfRelativeSD(pDescriptor, bytes.data(), &cb)) return FALSE;
    m_descriptor = bytes;
    return TRUE;
}

}  // namespace testsupport
