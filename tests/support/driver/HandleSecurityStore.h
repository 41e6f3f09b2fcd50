// Rights set through a handle, kept as Windows would keep them: Wine derives
// every file's DACL from the Unix permission bits and keeps none a program
// sets. The store records each DACL written, by path, and gives it back when
// it is read; an object nothing was written to is read from the system.
//
//     testsupport::HandleSecurityStore store;
//     testsupport::ScopedHandleSecurity installed(store);
//     ... GrantAccessFiles(...) ...
//     EXPECT_EQ(kConfUserRights, store.RightsOf(conf, userSid));
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "access/AccessFilesGrant.h"

namespace testsupport {

// One access-allowed entry of a DACL.
struct DaclEntry {
    std::wstring sid;  // as text ("S-1-5-32-544")
    DWORD dwRights;
    BYTE flags;        // inheritance flags
};
// The entries of a self-relative descriptor's DACL; *pProtected (when given)
// says whether it is protected.
std::vector<DaclEntry> DaclEntries(const std::vector<BYTE>& descriptor, bool* pProtected = nullptr);

class HandleSecurityStore : public IHandleSecurity {
public:
    DWORD ReadDacl(HANDLE hObject, const CString& strPath, std::vector<BYTE>& descriptor) override;
    DWORD WriteDacl(HANDLE hObject, const CString& strPath, const std::vector<BYTE>& descriptor,
                    bool bProtected) override;

    // Whether a DACL was written for the path (case-insensitive).
    bool Written(const std::wstring& path) const;
    // The entries written for the path; empty when none was.
    std::vector<DaclEntry> Entries(const std::wstring& path, bool* pProtected = nullptr) const;
    // The rights the SID's allow entries give on the path (0: none).
    DWORD RightsOf(const std::wstring& path, const std::wstring& sid) const;
    std::vector<std::wstring> Paths() const;
    // The rights as the program reads them back: what was written, else what
    // the system reports (under Wine, the Unix owner has every right).
    DWORD ReadBackRightsOf(const std::wstring& path, const std::wstring& sid);

private:
    static std::wstring Key(const std::wstring& path);

    mutable std::mutex m_lock;
    std::map<std::wstring, std::pair<std::vector<BYTE>, bool>> m_written;
};

class ScopedHandleSecurity {
public:
    explicit ScopedHandleSecurity(IHandleSecurity& security) { SetHandleSecurity(&security); }
    ~ScopedHandleSecurity() { SetHandleSecurity(nullptr); }
    ScopedHandleSecurity(const ScopedHandleSecurity&) = delete;
    ScopedHandleSecurity& operator=(const ScopedHandleSecurity&) = delete;
};

// The SID of the user the tests run as, as text.
std::wstring CurrentUserSidText();

}  // namespace testsupport
