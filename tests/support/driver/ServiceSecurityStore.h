// A stand-in for the service manager's security descriptors, which Wine does
// not keep (QueryServiceObjectSecurity gives an empty DACL whatever
// SetServiceObjectSecurity was given). The store holds one descriptor, the
// one of the program's service whatever handle is passed, starting as the
// DACL Windows gives a new service; Set replaces it, Query returns it (with
// ERROR_INSUFFICIENT_BUFFER and the size first when the buffer is short).
// A test can make either call fail, and read the DACL back.
//
//     testsupport::ServiceSecurityStore store;
//     testsupport::ScopedServiceSecurity installed(store);
//     ... code under test grants rights ...
//     EXPECT_TRUE(store.Grants(userSid, kServiceUserRights));
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "service/ServiceSecurity.h"

namespace testsupport {

// The DACL of a new service on Windows: SYSTEM, Administrators, interactive
// and service users (the last two may only query and interrogate).
extern const wchar_t kNewServiceSddl[];

class ServiceSecurityStore : public IServiceSecurity {
public:
    explicit ServiceSecurityStore(const wchar_t* pszSddl = kNewServiceSddl);

    // Replaces the descriptor (SDDL text, e.g. "D:(A;;GA;;;BA)").
    void Reset(const wchar_t* pszSddl);
    // Replaces it with one without a DACL, which grants everyone everything
    // (Wine's SDDL parser makes an empty DACL of "D:NO_ACCESS_CONTROL").
    void ResetToNullDacl();
    // Later calls of that kind fail with dwError (ERROR_SUCCESS: pass again).
    void FailQuery(DWORD dwError);
    void FailSet(DWORD dwError);

    int SetCalls() const;
    SC_HANDLE LastSetHandle() const;
    // The DACL as SDDL text.
    std::wstring Sddl() const;
    // The entries of the DACL in their order (allow and deny ones), as SID
    // text, rights, ACE type and flags.
    struct Entry {
        std::wstring sid;
        DWORD dwRights;
        BYTE flags;
        BYTE type = ACCESS_ALLOWED_ACE_TYPE;
        bool operator==(const Entry& o) const
        {
            return sid == o.sid && dwRights == o.dwRights && flags == o.flags && type == o.type;
        }
    };
    std::vector<Entry> Entries() const;
    std::vector<Entry> AllowEntries() const;
    // Whether the DACL's allow entries give the SID at least these rights.
    bool Grants(const std::wstring& sid, DWORD dwRights) const;

    BOOL Query(SC_HANDLE hService, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR pDescriptor, DWORD cbBuffer,
               LPDWORD pcbNeeded) override;
    BOOL Set(SC_HANDLE hService, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR pDescriptor) override;

private:
    mutable std::mutex m_lock;
    std::vector<BYTE> m_descriptor;  // self-relative
    DWORD m_dwQueryFailure = ERROR_SUCCESS;
    DWORD m_dwSetFailure = ERROR_SUCCESS;
    int m_nSetCalls = 0;
    SC_HANDLE m_hLastSet = nullptr;
};

// Installs a store for the lifetime of the object.
class ScopedServiceSecurity {
public:
    explicit ScopedServiceSecurity(IServiceSecurity& security) { SetServiceSecurity(&security); }
    ~ScopedServiceSecurity() { SetServiceSecurity(nullptr); }
    ScopedServiceSecurity(const ScopedServiceSecurity&) = delete;
    ScopedServiceSecurity& operator=(const ScopedServiceSecurity&) = delete;
};

// The allow and deny entries of a DACL (null: none), as the store lists them.
std::vector<ServiceSecurityStore::Entry> EntriesOf(PACL pDacl);
std::vector<ServiceSecurityStore::Entry> AllowEntriesOf(PACL pDacl);

}  // namespace testsupport
