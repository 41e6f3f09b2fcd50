#include "InstallFixture.h"

#include "GuiThread.h"
#include "ProgramWindows.h"
#include "Registry.h"
#include "Services.h"
#include "TestEnvironment.h"

using namespace installtest;
using namespace testsupport;

void InstallTest::SetUp()
{
    ASSERT_FALSE(InstallerPath().empty());
    ASSERT_TRUE(FileExists(InstallerPath())) << "the installer under test was not built";
    RemoveLeftovers();
    ASSERT_FALSE(FolderExists(InstallDir())) << "cannot clear away an earlier installation";
}

void InstallTest::TearDown()
{
    m_uninstaller.Kill();
    m_program.Kill();
    if (FileExists(InstalledUninstaller())) RunUninstaller(L"/S", 60000);
    RemoveLeftovers();
}

void InstallTest::RemoveLeftovers()
{
    testenv::RemoveTree(InstallDir());
    ::DeleteFileW(ShortcutPath().c_str());
    DeleteRegTree(HKEY_LOCAL_MACHINE, kUninstallKey);
    DeleteRegTree(HKEY_LOCAL_MACHINE, kEventSourceKey);
    DeleteRegValue(HKEY_LOCAL_MACHINE, kRunKey, kRunValue);
    DeleteRegValue(HKEY_CURRENT_USER, kRunKey, kRunValue);
    DeleteRegTree(HKEY_CURRENT_USER, SettingsKeyPath());
    RemoveTestService();
    RemoveUninstallerCopies();
}

void InstallTest::InstallSilently(const std::wstring& options)
{
    ASSERT_EQ(RunInstaller(options.empty() ? std::wstring(L"/S") : L"/S " + options), 0u);
    ASSERT_TRUE(FileExists(InstalledExe()));
}

void InstallTest::StartInstalledProgram()
{
    m_program = Launch(L"\"" + InstalledExe() + L"\"");
    ASSERT_TRUE(m_program.Started()) << "the installed program does not start";
    DWORD pid = m_program.Id();
    ASSERT_TRUE(WaitUntil([&] { return VisibleDialogOf(pid, L"Depotwarden") != nullptr; }, 30000))
        << "the installed program shows no dialog";
    ASSERT_TRUE(WaitUntil([&] { return HasTrayIcon(pid); }, 30000)) << "the installed program adds no tray icon";
}
