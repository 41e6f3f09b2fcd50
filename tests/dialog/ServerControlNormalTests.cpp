// Start and Stop in the Normal run mode, end to end: the real dialog starts
// the stand-in svnserve.exe as its child, and the real svn client lists the
// repository through it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "ServerControlFixture.h"
#include "LinuxCommand.h"
#include "TestEnvironment.h"
#include "UnixPath.h"
#include "WindowActions.h"
#include "resource.h"
#include "log/ServerLogLocation.h"

using namespace testsupport;

class ServerControlNormalTest : public ServerControlTest {};

TEST_F(ServerControlNormalTest, StartServesOnTheTypedPortStopAndExitEndTheServer)
{
    const std::wstring root = Repos().Path();
    StartDialogWith(root, PortText());

    Click(IDC_START);
    ExpectBoxes({});
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    EXPECT_EQ(TrayTip(), (L"SVNSERVE is Running, Repository : " + root).substr(0, 127));
    std::wstring stored;
    EXPECT_TRUE(StoredSetting(L"RepositoryPath", stored));
    EXPECT_EQ(stored, root);
    EXPECT_TRUE(StoredSetting(L"ListenPort", stored));
    EXPECT_EQ(stored, PortText());

    std::string output;
    EXPECT_TRUE(SvnList(Port(), "repo", &output)) << output;

    // The server alone, with the options of the Normal run mode: looking for
    // it runs nothing.
    EXPECT_EQ(ProbeLaunches(), 0);
    const std::vector<std::wstring> starts = ServerStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], Quoted(Standin().ExePath()) + L" -d -r " + Quoted(root) + L" --listen-port " + PortText() +
                             L" --listen-host 0.0.0.0" + LogOption(false));

    const DWORD dwFirst = ServerProcessId();
    ASSERT_NE(dwFirst, 0u);
    Click(IDC_STOP);
    ExpectBoxes({});
    ExpectLayout(CDepotwardenDlg::LayoutStopped);
    EXPECT_EQ(TrayTip(), L"SVNSERVE is Stopped");
    EXPECT_TRUE(ProcessEnded(dwFirst, 0)) << "Stop returns once the server has ended";
    EXPECT_FALSE(PortAccepts(Port())) << "the port is free as soon as Stop returns";
    EXPECT_EQ(ServerProcessId(), 0u) << "the ended server's handles are released";

    // At once on the same port again.
    Click(IDC_START);
    ExpectBoxes({});
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    EXPECT_TRUE(SvnList(Port(), "repo", &output)) << output;
    const DWORD dwSecond = ServerProcessId();
    ASSERT_NE(dwSecond, 0u);

    // Exit while the server runs: it ends with the dialog.
    EndDialog();
    EXPECT_TRUE(ProcessEnded(dwSecond, 1000)) << "the dialog's end stops the server";
    EXPECT_TRUE(PortRefusesWithin(Port(), 3000));
}

// Roots reach the server exactly as typed, also those that end in a
// backslash (a drive picked in the folder picker) or hold blanks.
TEST_F(ServerControlNormalTest, RootsEndingInABackslashOrWithBlanksAreServedUnchanged)
{
    const std::wstring base = Repos().Path();
    ASSERT_TRUE(MakeRepository(base + L"\\two words"));
    // The repository's path below the drive root, for the root C:\ itself.
    ASSERT_EQ(base.substr(0, 3), L"C:\\");
    std::string belowDrive = UnixPathOf(base).substr(UnixPathOf(L"C:\\").size());
    if (!belowDrive.empty() && belowDrive[0] == '/') belowDrive.erase(0, 1);
    struct Case {
        std::wstring root;
        std::string repository;  // as the client asks for it
    };
    const Case cases[] = {
        {base + L"\\", "repo"},
        {base + L"\\\\", "repo"},
        {base + L"\\two words\\", "repo"},
        {L"C:\\", belowDrive + "/repo"},
    };
    StartDialogWith(base, PortText());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root.begin(), c.root.end()));
        Standin().ClearLog();
        Type(IDC_REPOSITORY, c.root);
        ClearBoxes();
        Click(IDC_START);
        ExpectBoxes({});
        std::string output;
        EXPECT_TRUE(SvnList(Port(), c.repository, &output)) << output;
        const std::vector<std::wstring> starts = ServerStarts();
        ASSERT_EQ(starts.size(), 1u);
        const std::vector<std::wstring> expected = {Standin().ExePath(), L"-d", L"-r", c.root, L"--listen-port",
                                                    PortText(), L"--listen-host", L"0.0.0.0", L"--log-file",
                                                    ServerLogPath(ServerLogNormal).GetString()};
        EXPECT_EQ(SplitCommandLine(starts[0]), expected);
        Click(IDC_STOP);
    }
}

// A root longer than the classic path limit gets a command line as long as
// it needs, and the server serves it.
TEST_F(ServerControlNormalTest, LongRootIsServed)
{
    std::wstring root = Repos().Path();
    for (int i = 0; root.size() < 300; ++i) root += L"\\level" + std::to_wstring(i) + L"-" + std::wstring(30, L'x');
    ASSERT_TRUE(MakeRepository(root));
    // The shell's delete (of the repository root's folder, at the end) is
    // not given paths this long: the long part goes first, from the Linux side.
    struct LongTree {
        std::string top;
        ~LongTree() { RunLinuxCommand("rm -rf " + ShellQuote(top), 30000); }
    } longTree{UnixPathOf(Repos().Path()) + "/level0-" + std::string(30, 'x')};
    StartDialogWith(root, PortText());
    Click(IDC_START);
    ExpectBoxes({});
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    std::string output;
    EXPECT_TRUE(SvnList(Port(), "repo", &output)) << output;
    const std::vector<std::wstring> starts = ServerStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_GT(starts[0].size(), 340u);
    const std::vector<std::wstring> args = SplitCommandLine(starts[0]);
    ASSERT_EQ(args.size(), 10u);
    EXPECT_EQ(args[3], root);
    std::wstring stored;
    EXPECT_TRUE(StoredSetting(L"RepositoryPath", stored));
    EXPECT_EQ(stored, root);
}

namespace {

// The second role of the crash test: a test program of its own that runs
// the dialog and its server until it is killed.
constexpr wchar_t kCrashChildVariable[] = L"DEPOTWARDEN_CRASH_CHILD_REPORT";

std::wstring EnvironmentValue(const wchar_t* pszName)
{
    wchar_t value[MAX_PATH] = {};
    DWORD n = ::GetEnvironmentVariableW(pszName, value, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(value) : std::wstring();
}

bool ReadReport(const std::wstring& path, DWORD& dwServerId, unsigned& nPort)
{
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    char buffer[64] = {};
    DWORD dwRead = 0;
    ::ReadFile(h, buffer, sizeof(buffer) - 1, &dwRead, nullptr);
    ::CloseHandle(h);
    unsigned long id = 0, port = 0;
    if (sscanf(buffer, "%lu %lu\n", &id, &port) != 2 || strchr(buffer, '\n') == nullptr) return false;
    dwServerId = id;
    nPort = static_cast<unsigned>(port);
    return true;
}

BOOL ProcessIsInAJob(HANDLE hProcess)
{
    typedef BOOL(WINAPI * IsProcessInJobProc)(HANDLE, HANDLE, PBOOL);
    auto pfn = reinterpret_cast<IsProcessInJobProc>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "IsProcessInJob")));
    BOOL bInJob = FALSE;
    return pfn != nullptr && pfn(hProcess, nullptr, &bInJob) && bInJob;
}

}  // namespace

// The server is in a job that ends it when the program's last handle to the
// job goes, so even a program that is killed takes its server with it.
TEST_F(ServerControlNormalTest, ServerDoesNotOutliveAKilledProgram)
{
    const std::wstring report = EnvironmentValue(kCrashChildVariable);
    if (!report.empty()) {
        // The program that gets killed.
        StartDialogWith(Repos().Path(), PortText());
        Click(IDC_START);
        const std::string line = std::to_string(ServerProcessId()) + " " + std::to_string(Port()) + "\n";
        HANDLE h = ::CreateFileW(report.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD dwWritten = 0;
        ::WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &dwWritten, nullptr);
        ::CloseHandle(h);
        ::Sleep(60000);
        return;
    }

    const std::wstring folder = testenv::MakeTempDir(L"crash");
    const std::wstring reportPath = folder + L"\\report.txt";
    wchar_t exe[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring commandLine =
        Quoted(exe) + L" --gtest_filter=ServerControlNormalTest.ServerDoesNotOutliveAKilledProgram";
    ::SetEnvironmentVariableW(kCrashChildVariable, reportPath.c_str());
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    BOOL bCreated = ::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    ::SetEnvironmentVariableW(kCrashChildVariable, nullptr);
    ASSERT_TRUE(bCreated);

    DWORD dwServerId = 0;
    unsigned nPort = 0;
    const bool bReported = WaitUntil([&] { return ReadReport(reportPath, dwServerId, nPort); }, 60000);
    if (bReported) {
        EXPECT_NE(dwServerId, 0u);
        std::string output;
        EXPECT_TRUE(SvnList(nPort, "repo", &output)) << output;
        HANDLE hServer = ::OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, dwServerId);
        EXPECT_NE(hServer, nullptr);
        if (hServer != nullptr) {
            EXPECT_TRUE(ProcessIsInAJob(hServer));
            ::CloseHandle(hServer);
        }
    }
    ::TerminateProcess(pi.hProcess, 3);
    EXPECT_EQ(::WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    ASSERT_TRUE(bReported) << "the program did not report its server";
    EXPECT_TRUE(ProcessEnded(dwServerId, 5000)) << "the server outlived the killed program";
    EXPECT_TRUE(PortRefusesWithin(nPort, 3000));
    testenv::RemoveTree(folder);
}

// Port texts that pass the check reach the server exactly as typed, leading
// zeros included; an empty text leaves the option out.
TEST_F(ServerControlNormalTest, AcceptedPortTextsReachTheServerAsTyped)
{
    const std::wstring root = Repos().Path();
    unsigned nLow = 5000 + ::GetCurrentProcessId() % 4000;
    while (PortAccepts(nLow)) ++nLow;
    if (PortAccepts(65535)) GTEST_SKIP() << "port 65535 is taken on this machine";
    struct Case {
        std::wstring typed;
        unsigned nServed;  // 0: the server is told to end at once (the default port is not ours)
    };
    const Case cases[] = {
        {L"0" + std::to_wstring(nLow), nLow},
        {L"65535", 65535},
        {L"", 0},
    };
    StartDialogWith(root, L"");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
        Standin().ClearLog();
        Standin().SetMode(c.nServed == 0 ? "exit 3 ended by the test" : "");
        Type(IDC_PORT, c.typed);
        ClearBoxes();
        Click(IDC_START);
        std::wstring stored;
        EXPECT_TRUE(StoredSetting(L"ListenPort", stored));
        EXPECT_EQ(stored, c.typed);
        const std::vector<std::wstring> starts = ServerStarts();
        ASSERT_EQ(starts.size(), 1u);
        const std::wstring portOption = c.typed.empty() ? L"" : L" --listen-port " + c.typed;
        EXPECT_EQ(starts[0], Quoted(Standin().ExePath()) + L" -d -r " + Quoted(root) + portOption +
                                 L" --listen-host 0.0.0.0" + LogOption(false));
        if (c.nServed != 0) {
            ExpectBoxes({});
            std::string output;
            EXPECT_TRUE(SvnList(c.nServed, "repo", &output)) << output;
            Click(IDC_STOP);
        } else {
            ASSERT_EQ(Shown().size(), 1u);
        }
    }
}
