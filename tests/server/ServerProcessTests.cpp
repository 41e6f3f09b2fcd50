// CServerProcess with the stand-in svnserve.exe: start, greeting, output,
// termination, the exit watch and the job.
#include "ServerTestSupport.h"

#include <fstream>

#include "server/ServerGreeting.h"
#include "server/ServerProcess.h"

using namespace servertest;

namespace {

constexpr UINT WM_TEST_PROCESS_ENDED = WM_APP + 7;

// A handle of our own to the server process, which outlives the object's.
HANDLE DuplicateProcessHandle(const CServerProcess& process, DWORD dwAccess)
{
    HANDLE hCopy = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), process.Info().hProcess, ::GetCurrentProcess(), &hCopy, dwAccess,
                      FALSE, 0);
    return hCopy;
}

// Waits, pumping the output, until the process has ended.
bool WaitForExit(CServerProcess& process, DWORD dwTimeoutMs)
{
    return WaitUntil([&] { return process.HasExited() == TRUE; }, dwTimeoutMs);
}

class ServerProcessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.Ok()); }

    // A stand-in that only waits: a process that runs until it is ended.
    void StartWaitingProcess(CServerProcess& process)
    {
        m_folder.SetMode("delay 60000");
        DWORD dwError = 0;
        ASSERT_TRUE(process.Start(m_folder.DaemonCommandLine(FreeLoopbackPort()).c_str(), dwError)) << dwError;
    }

    StandinFolder m_folder;
};

TEST_F(ServerProcessTest, StartedServerServesUntilTerminated)
{
    ASSERT_TRUE(m_folder.CreateRepository(L"repo"));
    const unsigned nPort = FreeLoopbackPort();
    CServerProcess process;
    DWORD dwError = 0;
    const DWORD dwStart = ::GetTickCount();
    ASSERT_TRUE(process.Start(m_folder.DaemonCommandLine(nPort).c_str(), dwError)) << dwError;
    EXPECT_TRUE(process.IsStarted());
    EXPECT_NE(0u, process.ProcessId());

    ASSERT_TRUE(WaitUntil([&] { return ProbeServerGreeting(nPort, 250) == GreetingReceived; }, 20000, 50))
        << "output: " << Utf8Of(process.OutputText().Str());
    RecordProperty("StartToGreetingMs", static_cast<int>(::GetTickCount() - dwStart));
    EXPECT_EQ(0, LinuxExitCode("svn ls --non-interactive svn://127.0.0.1:" + std::to_string(nPort) + "/repo"));

    HANDLE hCopy = DuplicateProcessHandle(process, SYNCHRONIZE | PROCESS_QUERY_INFORMATION);
    ASSERT_NE(nullptr, hCopy);
    const DWORD dwTerminateStart = ::GetTickCount();
    EXPECT_TRUE(process.Terminate());
    RecordProperty("TerminateCallMs", static_cast<int>(::GetTickCount() - dwTerminateStart));
    EXPECT_LT(::GetTickCount() - dwTerminateStart, 100u) << "the request returns at once";
    EXPECT_TRUE(WaitForExit(process, 5000));
    process.Release();
    EXPECT_FALSE(process.IsStarted());
    EXPECT_EQ(nullptr, process.Info().hProcess);
    EXPECT_EQ(nullptr, process.Info().hThread);
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(hCopy, 0));
    DWORD dwExitCode = 1;
    ::GetExitCodeProcess(hCopy, &dwExitCode);
    EXPECT_EQ(0u, dwExitCode);
    ::CloseHandle(hCopy);

    // The Linux server underneath ends shortly after the Windows process.
    const DWORD dwTerminated = ::GetTickCount();
    EXPECT_TRUE(WaitUntil([&] { return ProbeServerGreeting(nPort, 100) == GreetingRefused; }, 3000, 50));
    RecordProperty("TerminateToRefusedMs", static_cast<int>(::GetTickCount() - dwTerminated));
    EXPECT_TRUE(WaitUntil([&] { return !LinuxServerRunsOnPort(nPort); }, 3000, 100));

    EXPECT_TRUE(process.Terminate());  // nothing held: no effect
    EXPECT_FALSE(process.IsStarted());
}

TEST_F(ServerProcessTest, FailedStartHoldsNothing)
{
    CServerProcess process;
    DWORD dwError = 0;
    EXPECT_FALSE(process.Start(L"\"" + CString(m_folder.Dir().c_str()) + L"\\missing.exe\" -d", dwError));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), dwError);
    EXPECT_FALSE(process.IsStarted());
    EXPECT_FALSE(process.HasExited());
    EXPECT_FALSE(process.WatchExit(nullptr, WM_TEST_PROCESS_ENDED));
}

// A server that ends at once: its exit code and what it wrote reach us.
TEST_F(ServerProcessTest, ServerThatEndsAtOnceLeavesCodeAndOutput)
{
    struct Case {
        const char* pszName;
        const char* pszMode;         // null: normal, with a Linux server already on the port
        const wchar_t* pszExpected;  // in the output
    };
    const Case cases[] = {
        {"exit mode", "exit 1 some text", L"some text"},
        {"port taken", nullptr, L"Address already in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const unsigned nPort = FreeLoopbackPort();
        LinuxProcess linuxServer;
        if (c.pszMode != nullptr) {
            m_folder.SetMode(c.pszMode);
        } else {
            m_folder.SetMode("normal");
            ASSERT_TRUE(StartLinuxServer(linuxServer, m_folder.Root(), nPort));
            ASSERT_TRUE(WaitUntil([&] { return ProbeServerGreeting(nPort, 250) == GreetingReceived; }, 10000, 50));
        }

        CServerProcess process;
        DWORD dwError = 0;
        ASSERT_TRUE(process.Start(m_folder.DaemonCommandLine(nPort).c_str(), dwError)) << dwError;
        ASSERT_TRUE(WaitForExit(process, 15000));
        DWORD dwExitCode = 0;
        EXPECT_TRUE(process.HasExited(&dwExitCode));
        EXPECT_EQ(1u, dwExitCode);
        // The last output may arrive just after the end.
        EXPECT_TRUE(WaitUntil([&] { return process.OutputText().Find(c.pszExpected) >= 0; }, 2000))
            << "output: " << Utf8Of(process.OutputText().Str());
        EXPECT_GE(process.OutputTail(3).Find(c.pszExpected), 0);
        EXPECT_TRUE(process.IsStarted());  // held until released
        process.Release();
        EXPECT_FALSE(process.IsStarted());
        EXPECT_GE(process.OutputText().Find(c.pszExpected), 0) << "output stays readable after the release";
    }
}

// Output through cmd.exe, which writes the bytes of a file unchanged: the
// text's encoding, the tail's lines, and the last 16 KB of a long output read
// through many completions without the writer ever blocking.
TEST_F(ServerProcessTest, OutputIsDecodedTrimmedAndTailed)
{
    std::string longText;
    for (int i = 0; longText.size() < 100 * 1024; ++i) longText += "line " + std::to_string(i) + "\r\n";
    std::wstring longLastLine = L"line " + std::to_wstring(0);
    {
        size_t nEnd = longText.size() - 2;
        size_t nStart = longText.rfind('\n', nEnd - 1) + 1;
        longLastLine = WideOfUtf8(longText.substr(nStart, nEnd - nStart));
    }
    wchar_t ansiText[8] = {};
    ::MultiByteToWideChar(CP_ACP, 0, "caf\xE9", 4, ansiText, 8);

    struct Case {
        const char* pszName;
        std::string bytes;
        std::wstring expectedText;  // empty: not compared
        int nTailLines;
        std::wstring expectedTail;
    };
    const Case cases[] = {
        {"UTF-8", "caf\xC3\xA9\n", L"caf\u00E9\n", 1, L"caf\u00E9"},
        {"ANSI", "caf\xE9\n", std::wstring(ansiText) + L"\n", 1, ansiText},
        {"blank lines skipped", "one\r\n\r\ntwo\n  \nthree\n\n", L"", 2, L"two\r\nthree"},
        {"fewer lines than asked", "only\n", L"", 5, L"only"},
        {"long output", longText, L"", 1, longLastLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::wstring file = m_folder.Dir() + L"\\output.txt";
        {
            std::ofstream out(Utf8Of(file).c_str(), std::ios::binary | std::ios::trunc);
            out << c.bytes;
        }
        CServerProcess process;
        DWORD dwError = 0;
        ASSERT_TRUE(process.Start((L"cmd.exe /c type \"" + file + L"\"").c_str(), dwError)) << dwError;
        ASSERT_TRUE(WaitForExit(process, 15000));
        // The output is complete once the pipe has broken.
        EXPECT_TRUE(WaitUntil([&] { return process.OutputEnded() == TRUE; }, 2000));
        if (!c.expectedText.empty()) {
            EXPECT_EQ(c.expectedText, process.OutputText().Str());
        }
        EXPECT_EQ(c.expectedTail, process.OutputTail(c.nTailLines).Str());
        if (c.bytes.size() > 16 * 1024) {
            const std::string expectedKept = c.bytes.substr(c.bytes.size() - 16 * 1024);
            EXPECT_EQ(WideOfUtf8(expectedKept), process.OutputText().Str());
        }
    }
}

TEST_F(ServerProcessTest, WatchPostsItsCookieWhenTheProcessIsKilledFromOutside)
{
    MessageSink sink;
    CServerProcess process;
    ASSERT_NO_FATAL_FAILURE(StartWaitingProcess(process));
    ASSERT_TRUE(process.WatchExit(sink.Handle(), WM_TEST_PROCESS_ENDED));
    const WPARAM firstCookie = process.WatchCookie();
    ASSERT_TRUE(process.WatchExit(sink.Handle(), WM_TEST_PROCESS_ENDED));
    const WPARAM cookie = process.WatchCookie();
    EXPECT_NE(0u, cookie);
    EXPECT_NE(firstCookie, cookie) << "every watch has its own cookie";

    sink.PumpFor(200);
    EXPECT_TRUE(sink.Received().empty()) << "nothing while the process runs";

    HANDLE hKill = DuplicateProcessHandle(process, PROCESS_TERMINATE);
    ASSERT_NE(nullptr, hKill);
    const DWORD dwKilled = ::GetTickCount();
    ASSERT_TRUE(::TerminateProcess(hKill, 7));
    ::CloseHandle(hKill);
    ASSERT_TRUE(sink.PumpUntil([&] { return !sink.Received().empty(); }, 3000));
    const PostedMessage& msg = sink.Received().front();
    RecordProperty("KillToMessageMs", static_cast<int>(msg.dwTick - dwKilled));
    EXPECT_LT(msg.dwTick - dwKilled, 1000u);
    EXPECT_EQ(WM_TEST_PROCESS_ENDED, msg.nMsg);
    EXPECT_EQ(cookie, msg.wParam);
    EXPECT_EQ(cookie, process.WatchCookie()) << "the watch stays current until it is stopped";
    DWORD dwExitCode = 0;
    EXPECT_TRUE(process.HasExited(&dwExitCode));
    EXPECT_EQ(7u, dwExitCode);

    sink.PumpFor(300);
    EXPECT_EQ(1u, sink.Received().size()) << "one message per watch";
    process.Release();
    EXPECT_EQ(0u, process.WatchCookie());
}

TEST_F(ServerProcessTest, NoMessageAfterTheWatchIsStopped)
{
    MessageSink sink;
    {
        CServerProcess process;
        ASSERT_NO_FATAL_FAILURE(StartWaitingProcess(process));
        ASSERT_TRUE(process.WatchExit(sink.Handle(), WM_TEST_PROCESS_ENDED));
        process.StopWatching();
        EXPECT_EQ(0u, process.WatchCookie());
        HANDLE hKill = DuplicateProcessHandle(process, PROCESS_TERMINATE);
        ASSERT_TRUE(::TerminateProcess(hKill, 7));
        ::CloseHandle(hKill);
        EXPECT_TRUE(WaitUntil([&] { return process.HasExited() == TRUE; }, 3000));
    }
    sink.PumpFor(500);
    EXPECT_TRUE(sink.Received().empty());
    {
        // Our own termination is reported like any end: a stop waits for it.
        CServerProcess process;
        ASSERT_NO_FATAL_FAILURE(StartWaitingProcess(process));
        ASSERT_TRUE(process.WatchExit(sink.Handle(), WM_TEST_PROCESS_ENDED));
        const WPARAM cookie = process.WatchCookie();
        EXPECT_TRUE(process.Terminate());
        EXPECT_TRUE(WaitForExit(process, 5000));
        sink.PumpFor(500);
        ASSERT_EQ(sink.Received().size(), 1u);
        EXPECT_EQ(sink.Received()[0].wParam, cookie);
        process.Release();
    }
}

// The job ends the server with its last handle: on Release and when the
// object goes, even without a termination of ours.
TEST_F(ServerProcessTest, ClosingTheJobEndsTheServer)
{
    for (bool bRelease : {true, false}) {
        SCOPED_TRACE(bRelease ? "Release" : "destructor");
        HANDLE hCopy = nullptr;
        {
            CServerProcess process;
            ASSERT_NO_FATAL_FAILURE(StartWaitingProcess(process));
            hCopy = DuplicateProcessHandle(process, SYNCHRONIZE);
            ASSERT_NE(nullptr, hCopy);
            ASSERT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(hCopy, 200));
            if (bRelease) {
                process.Release();
                EXPECT_FALSE(process.IsStarted());
            }
        }
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(hCopy, 2000));
        ::CloseHandle(hCopy);
    }
}

}  // namespace
