#include "ServerControlFixture.h"

#include <shellapi.h>

#include "GuiThread.h"
#include "LinuxCommand.h"
#include "Registry.h"
#include "UnixPath.h"
#include "resource.h"
#include "log/ServerLogLocation.h"

namespace testsupport {

void ServerControlTest::SetUp()
{
    MainDialogTest::SetUp();
    m_nSavedAnswerTimeout = CServerController::s_nAnswerTimeoutMs;
}

void ServerControlTest::TearDown()
{
    MainDialogTest::TearDown();
    CServerController::s_nAnswerTimeoutMs = m_nSavedAnswerTimeout;
}

StandinServer& ServerControlTest::Standin()
{
    if (!m_standin) m_standin.reset(new StandinServer);
    return *m_standin;
}

RepositoryRoot& ServerControlTest::Repos()
{
    if (!m_repos) m_repos.reset(new RepositoryRoot);
    return *m_repos;
}

unsigned ServerControlTest::Port()
{
    if (m_nPort == 0) {
        do {
            m_nPort = NextTestPort();
        } while (PortAccepts(m_nPort));
    }
    return m_nPort;
}

void ServerControlTest::StartDialogWith(const std::wstring& root, const std::wstring& port)
{
    StoreSetting(L"svnserve", Standin().ExePath());
    StartDialog();
    Type(IDC_REPOSITORY, root);
    Type(IDC_PORT, port);
    // Emptying the root on the way shows its message; that is not under test here.
    ClearBoxes();
}

void ServerControlTest::ExpectBoxes(const std::vector<ExpectedBox>& expected)
{
    m_gui.Flush();
    std::vector<ShownDialog> shown = Shown();
    std::wstring all;
    for (const ShownDialog& s : shown) all += Describe(s) + L"\n";
    ASSERT_EQ(shown.size(), expected.size()) << "shown:\n" << std::string(all.begin(), all.end());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "box " << i + 1);
        const ExpectedBox& e = expected[i];
        if (e.kind == ShownKind::FilePicker) {
            EXPECT_EQ(static_cast<int>(shown[i].kind), static_cast<int>(ShownKind::FilePicker));
            EXPECT_EQ(shown[i].fileName, L"svnserve.exe");
            EXPECT_EQ(shown[i].fileTypes, L"svnserve.exe (*.exe)");
            EXPECT_TRUE(shown[i].vistaStyle) << "the newer picker exists here";
            EXPECT_EQ(shown[i].owner, Dlg());
        } else {
            ExpectMessageBox(shown[i], e.text, e.caption, e.icon, Dlg());
        }
    }
}

std::wstring ServerControlTest::TrayTip()
{
    return TrayRecord().szTip;
}

DWORD ServerControlTest::ServerProcessId()
{
    DWORD dwId = 0;
    OnGui([&](TestDepotwardenDlg& dlg) { dwId = dlg.ServerProcess().ProcessId(); });
    return dwId;
}

bool ServerControlTest::IsServiceMode()
{
    bool bService = false;
    OnGui([&](TestDepotwardenDlg& dlg) { bService = dlg.IsServiceMode() != FALSE; });
    return bService;
}

std::wstring ServerControlTest::ServerPath()
{
    std::wstring path;
    OnGui([&](TestDepotwardenDlg& dlg) { path = dlg.ServerPath().GetString(); });
    return path;
}

void ServerControlTest::ExpectLayout(CDepotwardenDlg::ControlLayout layout)
{
    const bool bRunning = layout == CDepotwardenDlg::LayoutRunning;
    const char* name = bRunning ? "running" : layout == CDepotwardenDlg::LayoutStopped ? "stopped" : "start-failed";
    SCOPED_TRACE(name);
    EXPECT_EQ(Enabled(IDC_START), !bRunning);
    EXPECT_EQ(Enabled(IDC_STOP), bRunning);
    EXPECT_EQ(Enabled(IDC_REPOSITORY), !bRunning);
    EXPECT_EQ(Enabled(IDC_BROWSE), !bRunning);
    EXPECT_EQ(Enabled(IDC_PORT), !bRunning);
    if (layout != CDepotwardenDlg::LayoutStartFailed) {
        EXPECT_EQ(Enabled(IDC_MODE_NORMAL), !bRunning);
        EXPECT_EQ(Enabled(IDC_MODE_SERVICE), !bRunning);
    }
}

void ServerControlTest::ExpectRunModeButtons(bool bService)
{
    EXPECT_EQ(Checked(IDC_MODE_NORMAL), !bService) << "Normal button";
    EXPECT_EQ(Checked(IDC_MODE_SERVICE), bService) << "Service button";
}

void ServerControlTest::SwitchToServiceChoosingStandin()
{
    Expect(Answer::Press());
    Expect(Answer::Pick(Standin().ExePath()));
    Expect(Answer::Press());
    Click(IDC_MODE_SERVICE);
}

std::vector<std::wstring> ServerControlTest::ServerStarts()
{
    std::vector<std::wstring> starts;
    const std::wstring probe = Quoted(Standin().ExePath());
    for (const std::wstring& line : Standin().CommandLines()) {
        if (line != probe) starts.push_back(line);
    }
    return starts;
}

int ServerControlTest::ProbeLaunches(int nAtLeast)
{
    const std::wstring probe = Quoted(Standin().ExePath());
    auto count = [&] {
        int n = 0;
        for (const std::wstring& line : Standin().CommandLines()) {
            if (line == probe) ++n;
        }
        return n;
    };
    WaitUntil([&] { return count() >= nAtLeast; }, 5000);
    return count();
}

std::wstring ServiceBinaryPath(const std::wstring& exe, const std::wstring& root, const std::wstring& port)
{
    std::wstring path = Quoted(exe) + L" --service --root " + Quoted(root);
    if (!port.empty()) path += L" --listen-port " + port;
    return path;
}

std::wstring LogOption(bool bService)
{
    return L" --log-file " + Quoted(ServerLogPath(bService ? ServerLogService : ServerLogNormal).GetString());
}

std::vector<std::wstring> StoredServiceDependencies()
{
    DWORD type = 0;
    std::vector<BYTE> data;
    std::vector<std::wstring> list;
    if (!ReadRegRaw(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\svnserve", L"DependOnService", type,
                    data)) {
        return list;
    }
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    data.resize(data.size() + 4, 0);
    for (const wchar_t* p = reinterpret_cast<const wchar_t*>(data.data()); *p != L'\0'; p += wcslen(p) + 1) {
        list.push_back(p);
    }
    return list;
}

bool ProcessEnded(DWORD dwProcessId, DWORD dwWaitMs)
{
    HANDLE hProcess = ::OpenProcess(SYNCHRONIZE, FALSE, dwProcessId);
    if (hProcess == nullptr) return true;
    bool bEnded = ::WaitForSingleObject(hProcess, dwWaitMs) == WAIT_OBJECT_0;
    ::CloseHandle(hProcess);
    return bEnded;
}

bool PortRefusesWithin(unsigned nPort, DWORD dwWaitMs)
{
    return WaitUntil([nPort] { return !PortAccepts(nPort); }, dwWaitMs);
}

bool MakeRepository(const std::wstring& folder, const std::string& name)
{
    // Only folders that exist can be mapped; the missing rest is appended.
    size_t nExisting = folder.size();
    while (nExisting > 3 && ::GetFileAttributesW(folder.substr(0, nExisting).c_str()) == INVALID_FILE_ATTRIBUTES) {
        nExisting = folder.find_last_of(L'\\', nExisting - 1);
        if (nExisting == std::wstring::npos) return false;
    }
    std::string dir = UnixPathOf(folder.substr(0, nExisting));
    EXPECT_FALSE(dir.empty());
    if (dir.empty()) return false;
    std::string rest = Utf8Of(folder.substr(nExisting));
    for (char& ch : rest) {
        if (ch == '\\') ch = '/';
    }
    dir += rest;
    LinuxCommandResult r = RunLinuxCommand(
        "mkdir -p " + ShellQuote(dir) + " && svnadmin create " + ShellQuote(dir + "/" + name), 60000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.exitCode == 0;
}

}  // namespace testsupport
