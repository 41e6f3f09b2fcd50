// The silent installation and uninstallation under the real installer: what
// lands where, the Add/Remove Programs entry, the program starting from its
// shortcut, and what the uninstaller removes, ends and keeps.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "GuiThread.h"
#include "InstallFixture.h"
#include "schedule/BackupTask.h"
#include "ProgramWindows.h"
#include "RealServer.h"
#include "Registry.h"
#include "Services.h"
#include "StandinServer.h"
#include "TestEnvironment.h"
#include "WindowActions.h"

using namespace installtest;
using namespace testsupport;

namespace {

constexpr UINT kTrayExitCommand = 32772;  // ID_TRAY_EXIT

std::wstring Quoted(const std::wstring& s)
{
    return L"\"" + s + L"\"";
}

// Top-level dialog-class windows with that caption, of any process.
std::vector<HWND> DialogsCaptioned(const wchar_t* pszCaption)
{
    std::vector<HWND> found;
    for (HWND hWnd = ::FindWindowExW(nullptr, nullptr, L"#32770", pszCaption); hWnd != nullptr;
         hWnd = ::FindWindowExW(nullptr, hWnd, L"#32770", pszCaption)) {
        found.push_back(hWnd);
    }
    return found;
}

// The licences and notices that travel with the bundled server.
const wchar_t* const kLicenceFiles[] = {
    L"README.txt",         L"Subversion-LICENSE.txt", L"Subversion-NOTICE.txt", L"APR-LICENSE.txt",
    L"APR-NOTICE.txt",     L"APR-util-LICENSE.txt",   L"APR-util-NOTICE.txt",   L"expat-COPYING.txt",
    L"zlib-copyright.txt", L"SQLite-copyright.txt",
};

// Bytes of every file below the folder.
unsigned long long TreeSize(const std::wstring& folder)
{
    unsigned long long total = 0;
    WIN32_FIND_DATAW data;
    HANDLE hFind = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE) return 0;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            total += TreeSize(folder + L"\\" + name);
        } else {
            total += (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        }
    } while (::FindNextFileW(hFind, &data));
    ::FindClose(hFind);
    return total;
}

}  // namespace

TEST_F(InstallTest, SilentInstallPutsProgramShortcutAndUninstallEntryInPlace)
{
    InstallSilently();
    const std::wstring dir = InstallDir();

    EXPECT_TRUE(SameFileContent(InstalledExe(), testenv::DepotwardenExe())) << "installed the program of this build";
    for (const wchar_t* name : {L"README.md", L"LICENSE.txt", L"uninstall.exe"}) {
        EXPECT_TRUE(FileExists(dir + L"\\" + name)) << name;
    }
    // The Subversion server of this build beside the program, with the
    // licences of its components.
    if (HaveRealServer()) {
        EXPECT_TRUE(SameFileContent(dir + L"\\svnserve.exe", RealServerExe())) << "svnserve.exe";
        EXPECT_TRUE(SameFileContent(dir + L"\\svnadmin.exe", RealAdminExe())) << "svnadmin.exe";
        for (const wchar_t* name : kLicenceFiles) {
            EXPECT_TRUE(FileExists(dir + L"\\licenses\\" + name)) << name;
        }
    }
    EXPECT_TRUE(FileExists(ShortcutPath())) << "Start menu shortcut " << ShortcutPath();
    EXPECT_EQ(_wcsicmp(ShortcutTarget(ShortcutPath()).c_str(), InstalledExe().c_str()), 0)
        << "shortcut points at " << ShortcutTarget(ShortcutPath());

    // The entry's version is the program's version block.
    const std::wstring version = VersionString(InstalledExe(), L"ProductVersion");
    EXPECT_EQ(version, PackageVersion());
    const struct {
        const wchar_t* name;
        std::wstring expected;
    } strings[] = {
        {L"DisplayName", L"Depotwarden"},
        {L"DisplayVersion", version},
        {L"Publisher", L"The Depotwarden developers"},
        {L"UninstallString", Quoted(InstalledUninstaller())},
        {L"QuietUninstallString", Quoted(InstalledUninstaller()) + L" /S"},
        {L"InstallLocation", dir},
        {L"DisplayIcon", InstalledExe() + L",0"},
    };
    for (const auto& row : strings) {
        std::wstring value;
        EXPECT_TRUE(ReadRegString(HKEY_LOCAL_MACHINE, kUninstallKey, row.name, value)) << row.name;
        EXPECT_EQ(value, row.expected) << row.name;
    }
    for (const wchar_t* name : {L"NoModify", L"NoRepair"}) {
        DWORD value = 0;
        EXPECT_TRUE(ReadRegDword(HKEY_LOCAL_MACHINE, kUninstallKey, name, value)) << name;
        EXPECT_EQ(value, 1u) << name;
    }
    // The event source of the backup runs, with its messages in the program.
    std::wstring messages;
    EXPECT_TRUE(ReadRegString(HKEY_LOCAL_MACHINE, kEventSourceKey, L"EventMessageFile", messages));
    EXPECT_EQ(messages, InstalledExe());
    DWORD types = 0;
    EXPECT_TRUE(ReadRegDword(HKEY_LOCAL_MACHINE, kEventSourceKey, L"TypesSupported", types));
    EXPECT_EQ(types, 7u);
    // In KiB: what the files take, give or take rounding.
    const unsigned long long total = TreeSize(dir);
    DWORD size = 0;
    EXPECT_TRUE(ReadRegDword(HKEY_LOCAL_MACHINE, kUninstallKey, L"EstimatedSize", size));
    EXPECT_GE(size + 4, total / 1024);
    EXPECT_LE(size, total / 1024 + 4);
}

TEST_F(InstallTest, InstalledProgramStartsFromItsShortcut)
{
    InstallSilently();

    // As the Start menu does; the process comes from the new dialog it shows.
    const std::vector<HWND> before = DialogsCaptioned(L"Depotwarden");
    const std::wstring link = ShortcutPath();
    HINSTANCE hResult = ::ShellExecuteW(nullptr, L"open", link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    ASSERT_GT(reinterpret_cast<INT_PTR>(hResult), 32) << "opening the shortcut fails";
    HWND hDlg = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (HWND hWnd : DialogsCaptioned(L"Depotwarden")) {
                if (std::find(before.begin(), before.end(), hWnd) == before.end()) hDlg = hWnd;
            }
            return hDlg != nullptr;
        },
        30000))
        << "the installed program shows no dialog";
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hDlg, &pid);
    ASSERT_TRUE(m_program.Open(pid));
    EXPECT_TRUE(WaitUntil([&] { return VisibleDialogOf(pid, L"Depotwarden") == hDlg; }, 30000))
        << "the dialog stays hidden";
    EXPECT_TRUE(WaitUntil([&] { return HasTrayIcon(pid); }, 30000)) << "the installed program adds no tray icon";

    // The tray menu's Exit ends it normally.
    ::PostMessageW(hDlg, WM_COMMAND, kTrayExitCommand, 0);
    DWORD code = ~0u;
    EXPECT_TRUE(m_program.WaitForExit(15000, &code)) << "the program did not end on Exit";
    EXPECT_EQ(code, 0u);
}

TEST_F(InstallTest, SilentUninstallRemovesProgramShortcutEntryAndRunValuesButKeepsSettings)
{
    InstallSilently();
    const std::wstring autostart = Quoted(InstalledExe());
    ASSERT_TRUE(WriteRegString(HKEY_LOCAL_MACHINE, kRunKey, kRunValue, autostart));
    ASSERT_TRUE(WriteRegString(HKEY_CURRENT_USER, kRunKey, kRunValue, autostart));
    // Another program's autostart entry beside it.
    const wchar_t kNeighbour[] = L"depotwarden-install-test-neighbour";
    ASSERT_TRUE(WriteRegString(HKEY_CURRENT_USER, kRunKey, kNeighbour, L"notepad.exe"));
    const struct {
        const wchar_t* name;
        const wchar_t* value;
    } settings[] = {
        {L"RepositoryPath", L"C:\\Repositories"},
        {L"ListenPort", L"3691"},
        {L"svnserve", L"C:\\Subversion\\bin\\svnserve.exe"},
    };
    for (const auto& s : settings) ASSERT_TRUE(WriteRegString(HKEY_CURRENT_USER, SettingsKeyPath(), s.name, s.value));
    ASSERT_TRUE(WriteRegDword(HKEY_CURRENT_USER, SettingsKeyPath(), L"Autorun", 1));

    // The scheduled backup's task, as the program registers it.
    CTaskScheduler2 scheduler;
    ASSERT_EQ(scheduler.Register(MakeBackupTask(InstalledExe().c_str(), 2, 0, BackupTaskAccount::CurrentUser)), S_OK);

    ASSERT_EQ(RunUninstaller(L"/S"), 0u);

    EXPECT_FALSE(FolderExists(InstallDir()));
    EXPECT_FALSE(FileExists(ShortcutPath()));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kEventSourceKey));
    BackupTaskDefinition task;
    EXPECT_EQ(scheduler.Read(task), S_FALSE) << "the backup task stays";
    scheduler.Remove();
    EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, kRunKey, kRunValue));
    EXPECT_FALSE(RegValueExists(HKEY_CURRENT_USER, kRunKey, kRunValue));
    EXPECT_TRUE(RegValueExists(HKEY_CURRENT_USER, kRunKey, kNeighbour));
    DeleteRegValue(HKEY_CURRENT_USER, kRunKey, kNeighbour);
    for (const auto& s : settings) {
        std::wstring value;
        EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, SettingsKeyPath(), s.name, value)) << s.name;
        EXPECT_EQ(value, s.value) << s.name;
    }
    DWORD autorun = 0;
    EXPECT_TRUE(ReadRegDword(HKEY_CURRENT_USER, SettingsKeyPath(), L"Autorun", autorun));
    EXPECT_EQ(autorun, 1u);
}

TEST_F(InstallTest, WithoutTheServerComponentNoServerIsInstalled)
{
    InstallSilently(L"/NOSERVER");
    EXPECT_TRUE(FileExists(InstalledExe()));
    for (const wchar_t* name : {L"svnserve.exe", L"svnadmin.exe", L"licenses"}) {
        EXPECT_EQ(::GetFileAttributesW((InstallDir() + L"\\" + name).c_str()), INVALID_FILE_ATTRIBUTES) << name;
    }
}

TEST_F(InstallTest, UninstallLeavesFilesTheUserPutIntoTheFolder)
{
    // The program looks for svnserve.exe beside itself first, so a user who
    // left the bundled server out may have put one there.
    InstallSilently(L"/NOSERVER");
    const std::wstring server = InstallDir() + L"\\svnserve.exe";
    ASSERT_TRUE(::CopyFileW(testenv::StandinExe().c_str(), server.c_str(), FALSE));

    ASSERT_EQ(RunUninstaller(L"/S"), 0u);

    EXPECT_TRUE(FileExists(server));
    EXPECT_FALSE(FileExists(InstalledExe()));
    EXPECT_FALSE(FileExists(InstalledUninstaller()));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
}

// The uninstaller and a new installation both end the installed program
// first: a program that answers leaves on the exit request, as from its tray
// menu; one that answers nothing is terminated (exit code 1).
TEST_F(InstallTest, RunningProgramIsEndedBeforeItsFileIsReplacedOrRemoved)
{
    const struct {
        const char* what;
        bool bStalled;
        bool bUninstall;
        DWORD dwExitCode;
    } rows[] = {
        {"uninstall, program answers", false, true, 0},
        {"uninstall, program stalled", true, true, 1},
        {"reinstall, program answers", false, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        InstallSilently();
        StartInstalledProgram();
        if (HasFatalFailure()) return;
        if (row.bStalled) {
            ASSERT_GT(SuspendProcess(m_program.Id()), 0);
        }

        if (row.bUninstall) {
            EXPECT_EQ(RunUninstaller(L"/S"), 0u);
            EXPECT_FALSE(FolderExists(InstallDir()));
        } else {
            EXPECT_EQ(RunInstaller(L"/S"), 0u);
            EXPECT_TRUE(SameFileContent(InstalledExe(), testenv::DepotwardenExe()));
        }
        DWORD code = ~0u;
        EXPECT_TRUE(m_program.WaitForExit(0, &code)) << "the program still runs";
        EXPECT_EQ(code, row.dwExitCode);
        m_program.Kill();
        if (FileExists(InstalledUninstaller())) {
            ASSERT_EQ(RunUninstaller(L"/S"), 0u);
        }
    }
}

// A service that runs the installed svnserve.exe: a new installation stops it
// before it replaces the file and starts it again; the uninstaller (silent:
// it keeps the service) stops it before the file goes.
TEST_F(InstallTest, AServiceRunningTheInstalledServerIsStoppedBeforeItsFileIsReplacedOrRemoved)
{
    if (!HaveRealServer()) GTEST_SKIP() << "this build made no svnserve.exe";
    InstallSilently();
    RepositoryRoot root;
    const unsigned nPort = NextTestPort();
    ASSERT_TRUE(CreateTestService(Quoted(InstallDir() + L"\\svnserve.exe") + L" --service --root " + Quoted(root.Path()) +
                                      L" --listen-port " + std::to_wstring(nPort),
                                  SERVICE_DEMAND_START));
    ASSERT_TRUE(StartTestService());
    ASSERT_TRUE(WaitForServiceState(SERVICE_RUNNING, 30000));
    std::string output;
    ASSERT_TRUE(WaitUntil([&] { return SvnList(nPort, "repo", &output); }, 30000)) << output;

    ASSERT_EQ(RunInstaller(L"/S"), 0u);
    EXPECT_TRUE(WaitForServiceState(SERVICE_RUNNING, 30000)) << "the service was not started again";
    EXPECT_TRUE(WaitUntil([&] { return SvnList(nPort, "repo", &output); }, 30000)) << output;

    ASSERT_EQ(RunUninstaller(L"/S"), 0u);
    EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_TRUE(ServiceExists()) << "a silent uninstall keeps the service";
    EXPECT_FALSE(FolderExists(InstallDir()));
    EXPECT_FALSE(PortAccepts(nPort));
}

TEST_F(InstallTest, SilentUninstallKeepsTheSvnserveService)
{
    InstallSilently();
    StandinServer server;
    ASSERT_TRUE(CreateTestService(Quoted(server.ExePath()) + L" --service", SERVICE_DEMAND_START));

    ASSERT_EQ(RunUninstaller(L"/S"), 0u);

    EXPECT_FALSE(FolderExists(InstallDir()));
    EXPECT_TRUE(ServiceExists());
}
