// Stand-ins for what Wine's file system cannot show about rights.
//
// AdministratorInstalledFiles: every file of a Wine prefix belongs to the
// user who runs the tests, so the program's check of who may change the
// server and the repositories would name that user for every file. This
// reader gives each file's real descriptor with the user's SID replaced by
// Administrators, as if an administrator had installed the files; other
// entries (Everyone, from a chmod o+w) stay as Wine reports them.
//
// RecordingFileGrants: Wine keeps no DACL a program sets on a file; this
// store keeps each grant the program makes, and can refuse them.
//
//     testsupport::AdministratorInstalledFiles files;
//     testsupport::RecordingFileGrants grants;
//     testsupport::ScopedFileSeams installed(files, grants);
//     ... create the service ...
//     EXPECT_TRUE(grants.Has(root, serviceSid, kServiceAccountRootRights));
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "elevation/ExecutableSafety.h"
#include "service/ServiceAccountAccess.h"

namespace testsupport {

class AdministratorInstalledFiles : public IFileSecurity {
public:
    DWORD Read(const CString& strPath, std::vector<BYTE>& descriptor) override;
};

struct RecordedGrant {
    std::wstring path;
    std::wstring sid;  // as text
    DWORD dwRights;
};

class RecordingFileGrants : public IFileGrants {
public:
    DWORD Grant(const CString& strPath, PSID pSid, DWORD dwRights) override;
    // Later grants fail with dwError (ERROR_SUCCESS: they are kept again).
    void Fail(DWORD dwError);
    std::vector<RecordedGrant> Grants() const;
    // Whether the path (case-insensitive) has a grant of exactly these
    // rights for the SID.
    bool Has(const std::wstring& path, const std::wstring& sid, DWORD dwRights) const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedGrant> m_grants;
    DWORD m_dwFail = ERROR_SUCCESS;
};

class ScopedFileSeams {
public:
    ScopedFileSeams(IFileSecurity& security, IFileGrants& grants);
    ~ScopedFileSeams();
    ScopedFileSeams(const ScopedFileSeams&) = delete;
    ScopedFileSeams& operator=(const ScopedFileSeams&) = delete;
};

// The service's account SID as text ("S-1-5-80-..."); empty where it runs
// as LocalSystem.
std::wstring ServiceAccountSidText();

}  // namespace testsupport
