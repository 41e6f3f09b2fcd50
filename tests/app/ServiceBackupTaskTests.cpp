// The Service mode's scheduled backup as the elevated run registers it: the
// run's own checks of the two folders (relative, a control character, a
// share, nested, missing, reached through a link), LocalService's rights on
// them (Wine has no such account and keeps no DACL a program sets, so the
// grants are kept by the file seam), the task handed to Wine's real Task
// Scheduler (which keeps no principal or command, so the definition is read
// from what was registered), and the registered command line run as the
// scheduler would with the real program and svnadmin.exe: the copy holds the
// repositories and the record lands machine-wide.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <taskschd.h>

#include <string>
#include <vector>

#include "ExternalApp.h"
#include "FileSeams.h"
#include "LinuxCommand.h"
#include "RealServer.h"
#include "Registry.h"
#include "TestEnvironment.h"
#include "UnixPath.h"
#include "app/AdministrativeOperations.h"
#include "app/ServiceBackupTask.h"
#include "log/ServerLogLocation.h"
#include "schedule/BackupTask.h"

using namespace testsupport;

namespace {

constexpr wchar_t kLocalServiceSid[] = L"S-1-5-19";

std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine)
{
    int nArgs = 0;
    LPWSTR* pArgs = ::CommandLineToArgvW(commandLine.c_str(), &nArgs);
    std::vector<std::wstring> args(pArgs, pArgs + nArgs);
    ::LocalFree(pArgs);
    return args;
}

// The real scheduler behind a record of what it was handed.
class CPassingScheduler : public IBackupTaskScheduler {
public:
    HRESULT Register(const BackupTaskDefinition& task) override
    {
        registered.push_back(task);
        return m_real.Register(task);
    }
    HRESULT Read(BackupTaskDefinition& task) override { return m_real.Read(task); }
    HRESULT Remove() override
    {
        ++nRemovals;
        return m_real.Remove();
    }

    std::vector<BackupTaskDefinition> registered;
    int nRemovals = 0;

private:
    CTaskScheduler2 m_real;
};

}  // namespace

class ServiceBackupTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = testenv::MakeTempDir(L"dw-svctask");
        m_root = m_dir + L"\\R\u00e9positories";
        m_destination = m_dir + L"\\back ups";
        ASSERT_TRUE(::CreateDirectoryW(m_root.c_str(), nullptr));
        ASSERT_TRUE(::CreateDirectoryW(m_destination.c_str(), nullptr));
        DeleteRegTree(HKEY_LOCAL_MACHINE, BackupKeyPath());
        SetBackupTaskScheduler(&m_scheduler);
        m_scheduler.Remove();
        m_scheduler.nRemovals = 0;
    }
    void TearDown() override
    {
        m_scheduler.Remove();
        SetBackupTaskScheduler(nullptr);
        DeleteRegTree(HKEY_LOCAL_MACHINE, BackupKeyPath());
        if (!m_dir.empty()) testenv::RemoveTree(m_dir);
    }

    // Carries the request out as the elevated run does: read from its
    // command line and handed to the program's operations.
    DWORD Run(const ElevatedRequest& request, std::wstring* pReason = nullptr)
    {
        CString strCommandLine;
        EXPECT_TRUE(BuildElevatedCommandLine(L"C:\\Depotwarden\\depotwarden.exe", request, strCommandLine));
        ElevatedRequest parsed;
        EXPECT_EQ(ParseElevatedCommandLine(strCommandLine, parsed), ElevatedCommandLineKind::Elevated);
        const ElevatedResult result = RunElevatedRequest(parsed, m_operations);
        if (pReason != nullptr) *pReason = result.strReason.Str();
        return result.dwError;
    }

    ElevatedRequest Register(const std::wstring& root, const std::wstring& destination, WORD wHour = 2,
                             WORD wMinute = 30)
    {
        BackupTaskSetup setup;
        setup.strRoot = root.c_str();
        setup.strDestination = destination.c_str();
        setup.wHour = wHour;
        setup.wMinute = wMinute;
        return elevated::RegisterBackupTask(setup);
    }

    std::wstring m_dir, m_root, m_destination;
    AdministratorInstalledFiles m_files;
    RecordingFileGrants m_grants;
    ScopedFileSeams m_seams{m_files, m_grants};
    CPassingScheduler m_scheduler;
    CAdministrativeOperations m_operations;
};

// What LocalService could not back up, or what would let the grant land
// elsewhere, is refused before anything is granted or registered.
TEST_F(ServiceBackupTaskTest, FoldersTheAccountCannotUseAreRefused)
{
    const std::wstring file = m_dir + L"\\a file";
    HANDLE hFile = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    ::CloseHandle(hFile);
    // A folder reached through a link (a Linux symbolic link under Wine).
    const std::wstring elsewhere = m_dir + L"\\elsewhere";
    const std::wstring linked = m_dir + L"\\linked";
    ASSERT_TRUE(::CreateDirectoryW(elsewhere.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((elsewhere + L"\\below").c_str(), nullptr));
    const LinuxCommandResult link =
        RunLinuxCommand("ln -s " + ShellQuote(UnixPathOf(elsewhere)) + " " + ShellQuote(UnixPathOf(linked)), 10000);
    ASSERT_EQ(link.exitCode, 0) << link.err;
    ASSERT_TRUE(::CreateDirectoryW((m_root + L"\\inside").c_str(), nullptr));

    // root, backup folder, the error, a part of the reason.
    const struct {
        std::wstring root, destination;
        DWORD dwError;
        const wchar_t* reason;
    } cases[] = {
        {L"R\u00e9positories", m_destination, ERROR_INVALID_PARAMETER,
         L"is not an absolute path: \"R\u00e9positories\""},
        {m_root, m_destination + L"\\..\\..", ERROR_INVALID_PARAMETER, L"backup folder that is not an absolute path"},
        {m_root, m_destination + L"\r\nX", ERROR_INVALID_PARAMETER, L"control character"},
        {m_root, L"\\\\nas\\backups", ERROR_INVALID_PARAMETER,
         L"cannot write to a network folder such as \\\\nas\\backups"},
        {L"\\\\nas\\repositories", m_destination, ERROR_INVALID_PARAMETER,
         L"cannot read the repositories on a network folder"},
        {m_root, m_root + L"\\inside", ERROR_INVALID_PARAMETER,
         L"must not be the repository root, lie inside it or hold it"},
        {m_root + L"\\inside", m_root, ERROR_INVALID_PARAMETER,
         L"must not be the repository root, lie inside it or hold it"},
        {m_root, m_root, ERROR_INVALID_PARAMETER, L"must not be the repository root"},
        {m_root, m_dir + L"\\missing", ERROR_INVALID_PARAMETER, L"is not an existing folder"},
        {m_root, file, ERROR_INVALID_PARAMETER, L"is not an existing folder"},
        {m_root, linked, ERROR_INVALID_PARAMETER, L"is a link to another place"},
        // The folder itself is real, a folder above it is the link: the
        // name leads elsewhere.
        {m_root, linked + L"\\below", ERROR_ACCESS_DENIED, L"through a link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.root + L" -> " + c.destination));
        std::wstring reason;
        EXPECT_EQ(Run(Register(c.root, c.destination), &reason), c.dwError);
        EXPECT_NE(reason.find(c.reason), std::wstring::npos) << testing::PrintToString(reason);
    }
    EXPECT_TRUE(m_grants.Grants().empty());
    EXPECT_TRUE(m_scheduler.registered.empty());
}

// The task as LocalService for the program, with the account's rights on
// both folders; its command line, run as the scheduler would, backs the root
// up with the real svnadmin.exe and records the run machine-wide, its log
// beside the service's; turning the schedule off removes the task.
TEST_F(ServiceBackupTaskTest, TheLocalServiceTaskBacksUpTheRootAndIsRemoved)
{
    if (!HaveRealServer()) GTEST_SKIP() << "this build made no svnadmin.exe";
    std::string output;
    ASSERT_TRUE(CreateWritableRepository(m_root + L"\\project one", &output)) << output;
    ASSERT_TRUE(CreateWritableRepository(m_root + L"\\\u00e9quipe", &output)) << output;
    ExternalApp app;
    m_operations.SetProgramForTask(app.ExePath().c_str());

    std::wstring reason;
    ASSERT_EQ(Run(Register(m_root, m_destination + L"\\", 4, 5), &reason), static_cast<DWORD>(ERROR_SUCCESS))
        << testing::PrintToString(reason);

    // Read on the root, Modify on the backup folder, for LocalService alone.
    EXPECT_EQ(m_grants.Grants().size(), 2u);
    EXPECT_TRUE(m_grants.Has(m_root, kLocalServiceSid, kBackupAccountRootRights));
    EXPECT_TRUE(m_grants.Has(m_destination + L"\\", kLocalServiceSid, kBackupAccountDestinationRights));
    EXPECT_EQ(kBackupAccountRootRights & (FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC), 0u);

    // The real scheduler has the task; its definition is the one registered.
    BackupTaskDefinition kept;
    const HRESULT hr = CTaskScheduler2().Read(kept);
    EXPECT_TRUE(hr == S_OK || hr == E_UNEXPECTED) << std::hex << hr;
    ASSERT_EQ(m_scheduler.registered.size(), 1u);
    BackupTaskDefinition task;
    ASSERT_TRUE(ParseBackupTaskXml(BackupTaskXml(m_scheduler.registered[0]), task));
    EXPECT_EQ(task.account, BackupTaskAccount::LocalService);
    EXPECT_EQ(task.nLogonType, TASK_LOGON_SERVICE_ACCOUNT);
    EXPECT_EQ(task.strUserId, kLocalServiceSid);
    EXPECT_EQ(task.wHour, 4);
    EXPECT_EQ(task.wMinute, 5);
    const std::wstring commandLine = BackupTaskCommandLine(task).Str();
    EXPECT_EQ(SplitCommandLine(commandLine),
              (std::vector<std::wstring>{app.ExePath(), L"--backup", L"--root", m_root, L"--destination",
                                         m_destination + L"\\"}));
    // Its record's key and its log's folder are ready.
    const std::wstring logFolder = ServiceBackupLogFolder().Str();
    EXPECT_NE(::GetFileAttributesW(logFolder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u) << UnixPathOf(logFolder);

    ChildProcess process = app.StartAnother(commandLine);
    DWORD dwExitCode = ~0u;
    ASSERT_TRUE(process.WaitForExit(120000, &dwExitCode)) << "the run did not end";
    EXPECT_EQ(dwExitCode, 0u);
    EXPECT_EQ(YoungestRevision(m_destination + L"\\project one"), 0);
    EXPECT_EQ(YoungestRevision(m_destination + L"\\\u00e9quipe"), 0);
    DWORD dwRecorded = ~0u;
    EXPECT_TRUE(ReadRegDword(HKEY_LOCAL_MACHINE, BackupKeyPath() + L"\\Last run", L"ExitCode", dwRecorded));
    EXPECT_EQ(dwRecorded, 0u);
    std::wstring log;
    EXPECT_TRUE(ReadRegString(HKEY_LOCAL_MACHINE, BackupKeyPath() + L"\\Last run", L"Log", log));
    EXPECT_EQ(log.rfind(logFolder + L"\\backup-", 0), 0u) << testing::PrintToString(log);
    EXPECT_NE(::GetFileAttributesW(log.c_str()), INVALID_FILE_ATTRIBUTES) << UnixPathOf(log);
    // Nothing of it went to the user's own record.
    EXPECT_FALSE(ReadRegDword(HKEY_CURRENT_USER, BackupKeyPath() + L"\\Last run", L"ExitCode", dwRecorded));

    EXPECT_EQ(Run(elevated::RemoveBackupTask()), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(CTaskScheduler2().Read(kept), S_FALSE);
    EXPECT_EQ(Run(elevated::RemoveBackupTask()), static_cast<DWORD>(ERROR_SUCCESS));
}
