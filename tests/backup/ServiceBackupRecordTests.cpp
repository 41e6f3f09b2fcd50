// The Service mode's scheduled run keeps its record machine-wide; the tray
// shows the newer of that one and the user's own, and a failure of the
// machine-wide run counts as shown once this user's settings say so (the
// user may not write the machine-wide section).
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "Registry.h"
#include "backup/BackupRecord.h"
#include "backup/BackupSettings.h"
#include "backup/ServiceBackup.h"

namespace {

BackupRunResult FailedRun(const wchar_t* pszProblem)
{
    BackupRunResult result;
    result.problem = BackupRunProblem::Destination;
    result.strProblem = pszProblem;
    return result;
}

class ServiceBackupRecordTest : public ::testing::Test {
protected:
    void SetUp() override { TearDown(); }
    void TearDown() override
    {
        testsupport::DeleteRegTree(HKEY_LOCAL_MACHINE, testsupport::BackupKeyPath());
        testsupport::DeleteRegTree(HKEY_CURRENT_USER, testsupport::BackupKeyPath());
    }
};

}  // namespace

TEST_F(ServiceBackupRecordTest, TheNewerRecordIsShownAndItsFailureToldOnce)
{
    CRegKey user;
    ASSERT_TRUE(OpenBackupSection(user));
    ASSERT_TRUE(SaveBackupRecord(user, FailedRun(L"the user's run"), 1000));
    // Without the machine-wide section the user's record is the last one.
    bool bService = true;
    EXPECT_EQ(LoadLatestBackupRecord(bService).strProblem, L"the user's run");
    EXPECT_FALSE(bService);

    CString strProblem;
    ASSERT_TRUE(PrepareServiceBackupSection(strProblem)) << strProblem.GetString();
    CRegKey machine;
    ASSERT_TRUE(OpenServiceBackupSection(machine, KEY_READ | KEY_WRITE | DELETE));
    // Its own rights, read back: nothing inherited, LocalService may write,
    // Users only read.
    std::vector<BYTE> descriptor(4096);
    DWORD cbDescriptor = static_cast<DWORD>(descriptor.size());
    ASSERT_EQ(::RegGetKeySecurity(machine, DACL_SECURITY_INFORMATION, descriptor.data(), &cbDescriptor),
              ERROR_SUCCESS);
    LPWSTR pszSddl = nullptr;
    ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                                       DACL_SECURITY_INFORMATION, &pszSddl, nullptr));
    const std::wstring sddl = pszSddl;
    ::LocalFree(pszSddl);
    EXPECT_EQ(sddl.rfind(L"D:P", 0), 0u) << testing::PrintToString(sddl);
    EXPECT_NE(sddl.find(L";;;LS)"), std::wstring::npos) << testing::PrintToString(sddl);
    EXPECT_NE(sddl.find(L"(A;CI;KR;;;BU)"), std::wstring::npos) << testing::PrintToString(sddl);
    ASSERT_TRUE(SaveBackupRecord(machine, FailedRun(L"the scheduled run"), 2000));
    BackupRecord record = LoadLatestBackupRecord(bService);
    EXPECT_EQ(record.strProblem, L"the scheduled run");
    EXPECT_TRUE(bService);
    EXPECT_FALSE(record.bReported);

    // Shown: the mark goes to the user's settings, the machine's record stays.
    MarkLatestBackupRecordReported(record, bService);
    EXPECT_TRUE(LoadLatestBackupRecord(bService).bReported);
    EXPECT_FALSE(LoadBackupRecord(machine).bReported);
    EXPECT_FALSE(LoadBackupRecord(user).bReported);
    // The next scheduled run's failure is new again.
    ASSERT_TRUE(SaveBackupRecord(machine, FailedRun(L"the next scheduled run"), 3000));
    record = LoadLatestBackupRecord(bService);
    EXPECT_EQ(record.strProblem, L"the next scheduled run");
    EXPECT_FALSE(record.bReported);

    // A later run of the user's own wins.
    ASSERT_TRUE(SaveBackupRecord(user, FailedRun(L"back up now"), 4000));
    record = LoadLatestBackupRecord(bService);
    EXPECT_EQ(record.strProblem, L"back up now");
    EXPECT_FALSE(bService);
    MarkLatestBackupRecordReported(record, bService);
    EXPECT_TRUE(LoadBackupRecord(user).bReported);
}
