#include "ProgramFixture.h"

#include "GuiThread.h"
#include "Registry.h"
#include "Services.h"
#include "StandinServer.h"

namespace testsupport {

void ProgramTest::ResetMachineState()
{
    RemoveTestService();
    DeleteRegTree(HKEY_CURRENT_USER, SettingsKeyPath(L"depotwarden"));
    DeleteRegTree(HKEY_CURRENT_USER, SettingsKeyPath(L"otherwarden"));
    DeleteRegTree(HKEY_CURRENT_USER, BackupKeyPath(L"depotwarden"));
    DeleteRegValue(HKEY_LOCAL_MACHINE, kRunKeyPath, kRunValue);
    DeleteRegValue(HKEY_CURRENT_USER, kRunKeyPath, kRunValue);
}

void ProgramTest::StartAndWait(ExternalApp& app, const std::wstring& commandLine)
{
    ASSERT_TRUE(app.Start(commandLine));
    ASSERT_NE(app.WaitForDialog(), nullptr) << "the program showed no main dialog";
    ASSERT_TRUE(app.WaitUntilIdle()) << "the program's start-up did not finish";
    // A server start of autostart goes on after the start-up.
    ASSERT_TRUE(app.WaitUntilSettled()) << "the program's start-up start did not end";
}

void ProgramTest::ExpectEnds(ExternalApp& app)
{
    DWORD dwExitCode = 0xDEAD;
    ASSERT_TRUE(app.WaitForExit(kExitTimeoutMs, &dwExitCode)) << "the program did not end";
    EXPECT_EQ(dwExitCode, 0u);
}

void ProgramTest::ExpectNoServerLeft(const ExternalApp& app, unsigned nPort)
{
    EXPECT_TRUE(WaitUntil([&] { return !PortAccepts(nPort); }, kServerGoneTimeoutMs))
        << "port " << nPort << " is still served";
    EXPECT_TRUE(WaitUntil([&] { return app.ServerProcesses().empty(); }, kServerGoneTimeoutMs))
        << app.ServerProcesses().size() << " server process(es) of the copy still run";
}

void ProgramTest::ExpectNoBoxes(ExternalApp& app)
{
    for (const ShownDialog& shown : app.Boxes().Shown()) {
        ADD_FAILURE() << "unexpected box: " << testing::PrintToString(Describe(shown));
    }
}

void ProgramTest::StoreSetting(const std::wstring& appName, const wchar_t* pszName, const std::wstring& value)
{
    ASSERT_TRUE(WriteRegString(HKEY_CURRENT_USER, SettingsKeyPath(appName), pszName, value));
}

void ProgramTest::StoreSettingInt(const std::wstring& appName, const wchar_t* pszName, DWORD value)
{
    ASSERT_TRUE(WriteRegDword(HKEY_CURRENT_USER, SettingsKeyPath(appName), pszName, value));
}

}  // namespace testsupport
