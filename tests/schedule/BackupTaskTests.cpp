// The task "Depotwarden backup": its definition (the command line quoted by
// the command-line rules, the daily time, the account) as the XML that is
// registered reads it back, and its registration with Wine's real Task
// Scheduler, replaced and removed. Wine's scheduler keeps only part of a
// definition (no trigger, principal or command), so the full read-back of
// the registered task is checked where the scheduler gives it.
#include "schedule/BackupTask.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <taskschd.h>

#include <string>
#include <vector>

namespace {

std::vector<std::wstring> SplitCommandLine(const CString& strCommandLine)
{
    int nArgs = 0;
    LPWSTR* pArgs = ::CommandLineToArgvW(strCommandLine, &nArgs);
    std::vector<std::wstring> args;
    for (int i = 0; i < nArgs; ++i) args.push_back(pArgs[i]);
    ::LocalFree(pArgs);
    return args;
}

// executable, time, account, the root and backup folder on the command line
// (none: empty), and the logon type and user it must give.
struct TaskCase {
    const wchar_t* executable;
    WORD wHour, wMinute;
    BackupTaskAccount account;
    const wchar_t* root;
    const wchar_t* destination;
    int nLogonType;
    const wchar_t* userId;
};
const TaskCase kCases[] = {
    {L"C:\\Program Files\\Depot warden\\depotwarden.exe", 2, 30, BackupTaskAccount::CurrentUser, L"", L"",
     TASK_LOGON_INTERACTIVE_TOKEN, L""},
    {L"D:\\R&D <tools>\\Gr\u00fc\u00dfe \u041f\u0440\u043e\u0435\u043a\u0442\\depotwarden.exe", 23, 5,
     BackupTaskAccount::CurrentUser, L"", L"", TASK_LOGON_INTERACTIVE_TOKEN, L""},
    // A root and a folder ending in a backslash (doubled before the closing
    // quote), with blanks, an ampersand and letters outside ASCII.
    {L"C:\\Program Files\\Depotwarden\\depotwarden.exe", 0, 0, BackupTaskAccount::LocalService,
     L"D:\\", L"E:\\Back ups & R\u00e9pos\\", TASK_LOGON_SERVICE_ACCOUNT, L"S-1-5-19"},
    {L"C:\\Program Files\\Depotwarden\\depotwarden.exe", 4, 59, BackupTaskAccount::LocalService,
     L"D:\\Repositories", L"E:\\Backups", TASK_LOGON_SERVICE_ACCOUNT, L"S-1-5-19"},
};

void ExpectDefinition(const BackupTaskDefinition& task, const TaskCase& c)
{
    std::vector<std::wstring> expected{c.executable, L"--backup"};
    if (*c.root != L'\0') expected.insert(expected.end(), {L"--root", c.root, L"--destination", c.destination});
    EXPECT_EQ(SplitCommandLine(BackupTaskCommandLine(task)), expected);
    EXPECT_EQ(task.strCommand, CString(L"\"") + c.executable + L"\"");
    EXPECT_EQ(task.wHour, c.wHour);
    EXPECT_EQ(task.wMinute, c.wMinute);
    CString strTime;
    strTime.Format(L"T%02u:%02u:00", c.wHour, c.wMinute);
    EXPECT_EQ(task.strStartBoundary.Right(9), strTime);
    EXPECT_EQ(task.nDaysInterval, 1);
    EXPECT_EQ(task.nLogonType, c.nLogonType);
    EXPECT_EQ(task.strUserId, c.userId);
    EXPECT_EQ(task.account, c.account);
}

class BackupTaskTest : public ::testing::Test {
protected:
    void SetUp() override { m_scheduler.Remove(); }
    void TearDown() override { m_scheduler.Remove(); }

    CTaskScheduler2 m_scheduler;
};

}  // namespace

TEST(BackupScheduleTest, OfferedFromVistaOn)
{
    // Wine's default prefix reports Windows 7.
    EXPECT_TRUE(BackupScheduleUnavailableReason().IsEmpty());
}

// The XML that is registered, read back.
TEST(BackupTaskXmlTest, HoldsTheQuotedCommandTheDailyTimeAndTheAccount)
{
    for (const TaskCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.wHour << ":" << c.wMinute);
        const CString strXml =
            BackupTaskXml(MakeBackupTask(c.executable, c.wHour, c.wMinute, c.account, c.root, c.destination));
        EXPECT_NE(strXml.Find(L"<CalendarTrigger>"), -1);
        EXPECT_NE(strXml.Find(L"<StartWhenAvailable>true</StartWhenAvailable>"), -1);
        EXPECT_NE(strXml.Find(L"<RunLevel>LeastPrivilege</RunLevel>"), -1);
        BackupTaskDefinition task;
        ASSERT_TRUE(ParseBackupTaskXml(strXml, task));
        ExpectDefinition(task, c);
    }
}

// Registered with the real scheduler: the task is there (and, where the
// scheduler gives its definition back whole, it is the one registered),
// registering again replaces it, and removing leaves none.
TEST_F(BackupTaskTest, RegisteredReplacedAndRemoved)
{
    for (const TaskCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.wHour << ":" << c.wMinute);
        ASSERT_EQ(
            m_scheduler.Register(MakeBackupTask(c.executable, c.wHour, c.wMinute, c.account, c.root, c.destination)),
            S_OK);
        BackupTaskDefinition task;
        const HRESULT hr = m_scheduler.Read(task);
        EXPECT_TRUE(hr == S_OK || hr == E_UNEXPECTED) << std::hex << hr;
        if (hr == S_OK) {
            ExpectDefinition(task, c);
        }
    }
    EXPECT_EQ(m_scheduler.Remove(), S_OK);
    BackupTaskDefinition task;
    EXPECT_EQ(m_scheduler.Read(task), S_FALSE);
    EXPECT_EQ(m_scheduler.Remove(), S_FALSE);
}
