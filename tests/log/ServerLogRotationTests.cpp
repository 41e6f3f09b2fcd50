// Rotation of the server's log before each start: the names of the kept logs,
// the number and size bounds, logs that cannot be moved, and the real server
// writing a fresh log after each restart.
#include "ServerTestSupport.h"

#include "LogTestSupport.h"
#include "StandinServer.h"

#include "log/ServerLogReader.h"
#include "log/ServerLogRotation.h"

#include <set>
#include <sstream>

using namespace logtest;

namespace {

TEST(KeptLogPath, NumbersTheNameBeforeItsExtension)
{
    const struct {
        const wchar_t* log;
        int nGeneration;
        const wchar_t* kept;
    } kCases[] = {
        {L"C:\\ProgramData\\Depotwarden\\svnserve.log", 1, L"C:\\ProgramData\\Depotwarden\\svnserve.1.log"},
        {L"C:\\x\\svnserve.log", 12, L"C:\\x\\svnserve.12.log"},
        {L"C:\\x.y\\svnserve", 2, L"C:\\x.y\\svnserve.2"},
        {L"C:\\x\\a.b.log", 3, L"C:\\x\\a.b.3.log"},
    };
    for (const auto& c : kCases) EXPECT_EQ(std::wstring(c.kept), KeptLogPath(c.log, c.nGeneration).Str()) << c.log;
}

class LogRotationTest : public ::testing::Test {
protected:
    std::wstring Log() const { return m_folder / L"svnserve.log"; }
    std::wstring Kept(int n) const { return KeptLogPath(Log().c_str(), n).Str(); }

    // The logs present: "current" first, then the kept ones by number, each
    // with its contents, e.g. "current=run 6|1=run 5|2=run 4".
    std::string Logs(int nUpTo = 8) const
    {
        std::string text = FileExists(Log()) ? "current=" + ReadBytes(Log()) : "current=<none>";
        for (int n = 1; n <= nUpTo; ++n)
            if (FileExists(Kept(n))) text += "|" + std::to_string(n) + "=" + ReadBytes(Kept(n));
        return text;
    }

    // One start of a server: rotation, then the server writes its log.
    void Run(const std::string& text, const LogRotationPolicy& policy = LogRotationPolicy())
    {
        CString strProblem;
        EXPECT_TRUE(RotateServerLog(Log().c_str(), strProblem, policy)) << strProblem.Str();
        EXPECT_TRUE(strProblem.IsEmpty());
        ASSERT_TRUE(AppendBytes(Log(), text));
    }

    TempFolder m_folder;
};

TEST_F(LogRotationTest, KeepsTheLastFourLogsAcrossStarts)
{
    CString strProblem;
    // Nothing to rotate on the first start.
    EXPECT_TRUE(RotateServerLog(Log().c_str(), strProblem));
    EXPECT_EQ("current=<none>", Logs());
    for (int nRun = 1; nRun <= 7; ++nRun) Run("run " + std::to_string(nRun));
    EXPECT_EQ("current=run 7|1=run 6|2=run 5|3=run 4|4=run 3", Logs());
}

TEST_F(LogRotationTest, EmptyLogStaysWhereItIs)
{
    Run("run 1");
    Run("");  // a start that logged nothing
    Run("run 3");
    EXPECT_EQ("current=run 3|1=run 1", Logs());
}

TEST_F(LogRotationTest, SizeBoundDropsTheOldestLogs)
{
    const LogRotationPolicy policy = {4, 1000};
    const auto block = [](char ch) { return std::string(300, ch); };
    for (char ch = 'a'; ch <= 'f'; ++ch) Run(block(ch), policy);
    // a..f written; before f's start, e d c b were kept: 1200 bytes, so b went.
    EXPECT_EQ("current=" + block('f') + "|1=" + block('e') + "|2=" + block('d') + "|3=" + block('c'), Logs());

    // A log larger than the whole bound is kept, alone.
    ASSERT_TRUE(AppendBytes(Log(), std::string(1200, 'g')));
    CString strProblem;
    EXPECT_TRUE(RotateServerLog(Log().c_str(), strProblem, policy));
    EXPECT_EQ("current=<none>|1=" + block('f') + std::string(1200, 'g'), Logs());
}

TEST_F(LogRotationTest, LogThatCannotBeMovedStaysAndIsReported)
{
    Run("run 1");
    Run("run 2");
    Run("run 3");
    ASSERT_EQ("current=run 3|1=run 2|2=run 1", Logs());
    {
        // A reader that does not share deletion (an editor) holds the second log.
        CHandle held(::CreateFileW(Kept(2).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                   nullptr));
        ASSERT_TRUE(held);
        CString strProblem;
        EXPECT_FALSE(RotateServerLog(Log().c_str(), strProblem));
        EXPECT_NE(std::wstring::npos, strProblem.Str().find(Kept(2))) << strProblem.Str();
        EXPECT_NE(std::wstring::npos, strProblem.Str().find(L"appends to the current log")) << strProblem.Str();
        // Nothing younger was moved, so nothing was lost.
        EXPECT_EQ("current=run 3|1=run 2|2=run 1", Logs());
        ASSERT_TRUE(AppendBytes(Log(), " and 4"));
    }
    Run("run 5");
    EXPECT_EQ("current=run 5|1=run 3 and 4|2=run 2|3=run 1", Logs());
}

TEST_F(LogRotationTest, LogTheServerStillWritesMovesAside)
{
    // svnserve opens its log for appending, sharing reading, writing and deletion.
    Run("run 1");
    CHandle server(::CreateFileW(Log().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(server);
    CString strProblem;
    EXPECT_TRUE(RotateServerLog(Log().c_str(), strProblem)) << strProblem.Str();
    DWORD dwWritten = 0;
    ASSERT_TRUE(::WriteFile(server, " more", 5, &dwWritten, nullptr));
    server.Close();
    EXPECT_EQ("current=<none>|1=run 1 more", Logs());
}

// The real server, restarted six times with the log rotated before each start:
// every log holds one run, the newest five are kept.
TEST_F(LogRotationTest, RealServerWritesOneLogPerStart)
{
    const std::wstring root = m_folder / L"root";
    ASSERT_TRUE(::CreateDirectoryW(root.c_str(), nullptr));
    ASSERT_TRUE(CreateRepository(root, L"repo"));
    for (int nRun = 1; nRun <= 6; ++nRun) {
        SCOPED_TRACE(testing::Message() << "run " << nRun);
        CString strProblem;
        ASSERT_TRUE(RotateServerLog(Log().c_str(), strProblem)) << strProblem.Str();
        const unsigned nPort = servertest::FreeLoopbackPort();
        LinuxProcess server;
        ASSERT_TRUE(server.Start("exec svnserve --foreground -d -r " + Q(root) + " --listen-port " +
                                 std::to_string(nPort) + " --listen-host 127.0.0.1 --log-file " + Q(Log())));
        ASSERT_TRUE(servertest::WaitUntil([&] { return testsupport::PortAccepts(nPort); }, 10000));
        std::string output;
        ASSERT_EQ(0, Linux("svn ls svn://127.0.0.1:" + std::to_string(nPort) + "/repo" + kSvnOptions, &output))
            << output;
        ASSERT_TRUE(server.Stop());
    }
    EXPECT_FALSE(FileExists(Kept(5)));
    std::set<std::wstring> pids;
    for (const std::wstring& path : {Log(), Kept(1), Kept(2), Kept(3), Kept(4)}) {
        SCOPED_TRACE(testing::Message() << path);
        std::istringstream lines(ReadBytes(path));
        std::string line;
        int nLists = 0;
        std::wstring pid;
        while (std::getline(lines, line)) {
            ServerLogLine parsed;
            ASSERT_TRUE(ParseServerLogLine(line, parsed)) << line;
            if (parsed.strRepository == L"repo" && parsed.strText.Left(5) == L"list ") ++nLists;
            pid = std::wstring(line.begin(), line.begin() + static_cast<long>(line.find(' ')));
        }
        EXPECT_EQ(1, nLists);
        pids.insert(pid);
    }
    EXPECT_EQ(5u, pids.size());
}

}  // namespace
