// The command mode's command line: which runs it asks for, and the Service
// mode's run checking the root and backup folder it is given, since it may
// be started with any (a task changed by hand, or a copy of its command line).
#include "app/BackupCommand.h"

#include <gtest/gtest.h>

#include "TestEnvironment.h"
#include "backup/BackupRun.h"

namespace {

// Keeps its own copy of every event handed to Report and returns TRUE, so a test can look at the
// entries after the run without the Windows event log being involved.
class CRecordingEvents : public IBackupEventSink {
public:
    BOOL Report(const BackupEvent& event) override
    {
        events.push_back(event);
        return TRUE;
    }
    std::vector<BackupEvent> events;
};

}  // namespace

TEST(BackupCommandLineTest, TellsWhichRunIsAskedFor)
{
    // command line, kind, root, backup folder.
    const struct {
        const wchar_t* commandLine;
        // The two options count only as a pair and in one order, --root before --destination. A
        // lone --root, the reversed pair, a repeated --root or a stray word is Malformed and does
        // not fall back to the User kind.
        BackupCommandKind kind;
        const wchar_t* root;
        const wchar_t* destination;
    } cases[] = {
        {L"depotwarden.exe", BackupCommandKind::None, L"", L""},
        {L"\"C:\\Program Files\\Depotwarden\\depotwarden.exe\" --elevated delete-service --reply 0 0",
         BackupCommandKind::None, L"", L""},
        {L"depotwarden.exe --backup", BackupCommandKind::User, L"", L""},
        {L"depotwarden.exe --backup --root \"D:\\\\\" --destination \"E:\\Back ups\\\\\"", BackupCommandKind::Service,
         L"D:\\", L"E:\\Back ups\\"},
        {L"depotwarden.exe --backup --root D:\\R", BackupCommandKind::Malformed, L"", L""},
        {L"depotwarden.exe --backup --destination E:\\B --root D:\\R", BackupCommandKind::Malformed, L"", L""},
        {L"depotwarden.exe --backup --root D:\\R --destination E:\\B --root C:\\", BackupCommandKind::Malformed, L"",
         L""},
        {L"depotwarden.exe --backup now", BackupCommandKind::Malformed, L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.commandLine)));
        const BackupCommandLine command = ParseBackupCommandLine(c.commandLine);
        EXPECT_EQ(command.kind, c.kind);
        EXPECT_EQ(command.strRoot, c.root);
        EXPECT_EQ(command.strDestination, c.destination);
    }
}

TEST(BackupCommandLineTest, TheServiceRunChecksItsFolders)
{
    const std::wstring dir = testenv::MakeTempDir(L"dw-backupargs");
    const std::wstring root = dir + L"\\root";
    const std::wstring destination = dir + L"\\copies";
    ASSERT_TRUE(::CreateDirectoryW(root.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(destination.c_str(), nullptr));
    // This folder must exist, so that the case nested in the root is refused for its place and not
    // because it is missing.
    ASSERT_TRUE(::CreateDirectoryW((root + L"\\copies").c_str(), nullptr));
    // root, backup folder, a part of the reason (empty: none).
    const struct {
        std::wstring root, destination;
        // Only a part of the message is compared. C:copies names a drive but still depends on that
        // drive's current folder, so it counts as not absolute.
        const wchar_t* reason;
    } cases[] = {
        {root, destination, L""},
        {L"root", destination, L"repository root of the backup's command line is not an absolute path"},
        {root, L"C:copies", L"backup folder of the backup's command line is not an absolute path"},
        {root, destination + L"\n", L"control character"},
        {root, L"\\\\nas\\copies", L"cannot write to a network folder"},
        {root, root + L"\\copies", L"must not be the repository root"},
        {root, dir + L"\\none", L"is not an existing folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.root + L" -> " + c.destination));
        const std::wstring reason = CheckServiceBackupArguments(c.root.c_str(), c.destination.c_str()).Str();
        // An empty text is found at position 0 of any string, so the accepted case needs the exact
        // comparison; a search would let a refusal pass.
        if (*c.reason == L'\0') {
            EXPECT_EQ(reason, L"");
        } else {
            EXPECT_NE(reason.find(c.reason), std::wstring::npos) << testing::PrintToString(reason);
        }
    }

    // Refused, the run backs nothing up, says why in the event log's entry,
    // and ends with "nothing was backed up".
    BackupCommandLine command;
    // Filled in by hand, without the parser. Only the root is wrong, and the backup folder is a
    // real one, so the entry has to be about the root and the folder can be listed afterwards.
    command.kind = BackupCommandKind::Service;
    command.strRoot = L"root";
    command.strDestination = destination.c_str();
    CRecordingEvents events;
    EXPECT_EQ(RunBackupCommand(command, events), kBackupExitNotStarted);
    // Stops the test here if there is no entry, since the lines below index the first one.
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events[0].wType, EVENTLOG_ERROR_TYPE);
    EXPECT_NE(events.events[0].strText.Find(L"not an absolute path"), -1)
        << testing::PrintToString(events.events[0].strText.Str());
    WIN32_FIND_DATAW data;
    HANDLE hFind = ::FindFirstFileW((destination + L"\\*").c_str(), &data);
    int nEntries = 0;
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            // Even an empty folder lists "." and "..", so these are left out and an untouched
            // backup folder counts 0.
            if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) ++nEntries;
        } while (::FindNextFileW(hFind, &data));
        ::FindClose(hFind);
    }
    EXPECT_EQ(nEntries, 0);
    // Comes after the search handle is closed, as an open one can keep the folder from being
    // deleted.
    testenv::RemoveTree(dir);
}
