// The --log-file option on the server's command lines, and the server taking
// it: the real svnserve started with exactly the arguments of the program's
// command line, and the stand-in svnserve.exe started the way the program
// starts it, each writing the commit of a logged-in user to the log.
#include "ServerTestSupport.h"
#include "SplitCommandLine.h"

#include "LogTestSupport.h"
#include "StandinServer.h"

#include "log/ServerLog.h"
#include "log/ServerLogReader.h"
#include "server/ServerCommandLine.h"
#include "server/ServerProcess.h"

#include <shellapi.h>

#include <sstream>

using namespace logtest;

namespace {

using testsupport::SplitCommandLine;


TEST(AppendLogFileOption, QuotesThePath)
{
    const struct {
        const wchar_t* path;
        const wchar_t* commandLine;
    } kCases[] = {
        {L"C:\\ProgramData\\Depotwarden\\svnserve.log",
         L"\"svnserve.exe\" --service --root \"C:\\repos\" --log-file \"C:\\ProgramData\\Depotwarden\\svnserve.log\""},
        {L"C:\\Documents and Settings\\All Users\\Application Data\\Depotwarden\\svnserve.log",
         L"\"svnserve.exe\" --service --root \"C:\\repos\" --log-file \"C:\\Documents and Settings\\All "
         L"Users\\Application Data\\Depotwarden\\svnserve.log\""},
    };
    for (const auto& c : kCases) {
        const CString strCommandLine =
            AppendLogFileOption(BuildServiceCommandLine(L"svnserve.exe", L"C:\\repos", L""), c.path);
        EXPECT_EQ(std::wstring(c.commandLine), strCommandLine.Str());
    }
    // Read back by the system's parser, after either command line.
    for (const wchar_t* path : {L"C:\\Users\\J\u00f6rg\\AppData\\Local\\Depotwarden\\svnserve.log", L"D:\\",
                                L"C:\\odd \"name\\\"\\svnserve.log"}) {
        SCOPED_TRACE(path);
        std::vector<std::wstring> args =
            SplitCommandLine(AppendLogFileOption(BuildProcessCommandLine(L"svnserve.exe", L"C:\\r\\", L"3691"), path));
        ASSERT_EQ(10u, args.size());
        EXPECT_EQ(L"C:\\r\\", args[3]);
        EXPECT_EQ(L"--log-file", args[8]);
        EXPECT_EQ(std::wstring(path), args[9]);
        args = SplitCommandLine(AppendLogFileOption(BuildServiceCommandLine(L"svnserve.exe", L"C:\\r", L""), path));
        ASSERT_EQ(6u, args.size());
        EXPECT_EQ(std::wstring(path), args[5]);
    }
}

// A root with one repository that alice may commit to.
class LoggedServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = m_folder / L"root";
        m_logFolder = m_folder / L"Depotwarden";
        m_log = m_logFolder + L"\\svnserve.log";
        ASSERT_TRUE(::CreateDirectoryW(m_root.c_str(), nullptr));
        ASSERT_TRUE(CreateRepository(m_root, L"project"));
        ASSERT_TRUE(WriteBytes(m_root + L"\\project\\conf\\svnserve.conf",
                               "[general]\nanon-access = none\npassword-db = passwd\n"));
        ASSERT_TRUE(WriteBytes(m_root + L"\\project\\conf\\passwd", "[users]\nalice = secret\n"));
    }

    // Commits as alice; the log then has the commit with user and repository.
    void CommitAndExpectItLogged(unsigned nPort)
    {
        std::string output;
        ASSERT_EQ(0, Linux("svn mkdir -m logged svn://127.0.0.1:" + std::to_string(nPort) + "/project/trunk" +
                               kSvnOptions + " --username alice --password secret",
                           &output))
            << output;
        bool bLogged = false;
        std::istringstream lines(ReadBytes(m_log));
        std::string line;
        while (std::getline(lines, line)) {
            ServerLogLine parsed;
            if (ParseServerLogLine(line, parsed) && parsed.kind == LogOperation && parsed.strText == L"commit r1")
                bLogged = parsed.strUser == L"alice" && parsed.strRepository == L"project";
        }
        EXPECT_TRUE(bLogged) << ReadBytes(m_log);
    }

    TempFolder m_folder{L"dw-logopt"};
    std::wstring m_root, m_logFolder, m_log;
};

TEST_F(LoggedServer, RealServerTakesTheCommandLinesArguments)
{
    // The Normal mode's command line with the option, split as a Windows
    // program's runtime splits it; the paths go to the Linux server as the
    // Linux paths of the same files.
    const unsigned nPort = servertest::FreeLoopbackPort();
    const ServerLogPreparation log = PrepareServerLog(ServerLogNormal, m_log.c_str());
    ASSERT_TRUE(log.bUsable) << log.strProblem.Str();
    const CString strCommandLine = AppendLogFileOption(
        BuildProcessCommandLine(L"svnserve.exe", m_root.c_str(), std::to_wstring(nPort).c_str()), log.strArgument);
    std::vector<std::wstring> args = SplitCommandLine(strCommandLine);
    ASSERT_EQ(10u, args.size());
    std::string command = "exec svnserve --foreground";
    for (size_t i = 1; i < args.size(); ++i) {
        const bool bPath = args[i - 1] == L"-r" || args[i - 1] == L"--log-file";
        // The loopback address in place of every address, as tests must.
        const std::wstring arg = args[i - 1] == L"--listen-host" ? L"127.0.0.1" : args[i];
        command += " " + (bPath ? Q(arg) : ShellQuote(arg));
    }
    LinuxProcess server;
    ASSERT_TRUE(server.Start(command));
    ASSERT_TRUE(servertest::WaitUntil([&] { return testsupport::PortAccepts(nPort); }, 10000))
        << server.ReadNewError();
    CommitAndExpectItLogged(nPort);
    ASSERT_TRUE(server.Stop());
}

TEST_F(LoggedServer, StandinStartedWithTheOptionLogs)
{
    servertest::StandinFolder standin;
    ASSERT_TRUE(standin.Ok());
    const unsigned nPort = servertest::FreeLoopbackPort();
    const ServerLogPreparation log = PrepareServerLog(ServerLogNormal, m_log.c_str());
    ASSERT_TRUE(log.bUsable) << log.strProblem.Str();
    const CString strCommandLine = AppendLogFileOption(
        BuildProcessCommandLine(standin.Exe().c_str(), m_root.c_str(), std::to_wstring(nPort).c_str()),
        log.strArgument);
    CServerProcess process;
    DWORD dwError = 0;
    ASSERT_TRUE(process.Start(strCommandLine, dwError)) << dwError;
    ASSERT_TRUE(servertest::WaitUntil([&] { return testsupport::PortAccepts(nPort); }, 10000));
    CommitAndExpectItLogged(nPort);
    servertest::EndProcess(process);
}

TEST(PrepareServerLog, RotatesAndGivesThePathForTheCommandLine)
{
    TempFolder base(L"dw-logprep");
    const std::wstring log = base / L"Depotwarden\\svnserve.log";
    ServerLogPreparation prepared = PrepareServerLog(ServerLogService, log.c_str());
    ASSERT_TRUE(prepared.bUsable) << prepared.strProblem.Str();
    EXPECT_TRUE(prepared.strProblem.IsEmpty());
    EXPECT_EQ(log, prepared.strPath.Str());
    EXPECT_EQ(log, prepared.strArgument.Str());

    ASSERT_TRUE(WriteBytes(log, "first run\n"));
    prepared = PrepareServerLog(ServerLogService, log.c_str());
    EXPECT_TRUE(prepared.bUsable);
    EXPECT_FALSE(FileExists(log));
    EXPECT_EQ("first run\n", ReadBytes(base / L"Depotwarden\\svnserve.1.log"));

    // A log that cannot be moved still leaves the log usable; the problem is told.
    ASSERT_TRUE(WriteBytes(log, "second run\n"));
    {
        CHandle held(::CreateFileW((base / L"Depotwarden\\svnserve.1.log").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        prepared = PrepareServerLog(ServerLogService, log.c_str());
    }
    EXPECT_TRUE(prepared.bUsable);
    EXPECT_NE(std::wstring::npos, prepared.strProblem.Str().find(L"could not be renamed")) << prepared.strProblem.Str();
    EXPECT_EQ("second run\n", ReadBytes(log));

    // A folder that cannot be used: no log, and why.
    ASSERT_TRUE(WriteBytes(base / L"file", "x"));
    prepared = PrepareServerLog(ServerLogNormal, (base / L"file\\svnserve.log").c_str());
    EXPECT_FALSE(prepared.bUsable);
    EXPECT_NE(std::wstring::npos, prepared.strProblem.Str().find(L"without a log")) << prepared.strProblem.Str();
    prepared = PrepareServerLog(ServerLogNormal, L"");
    EXPECT_FALSE(prepared.bUsable);
    EXPECT_FALSE(prepared.strProblem.IsEmpty());
}

}  // namespace
