// A copy of the program under another file name is another application: its
// settings live under its own name and its message boxes carry that name.
#include <gtest/gtest.h>

#include "GuiThread.h"
#include "ProgramFixture.h"
#include "Registry.h"
#include "StandinServer.h"
#include "resource.h"

using namespace testsupport;

class ProgramNameTest : public ProgramTest {};

TEST_F(ProgramNameTest, ACopyUnderAnotherNameUsesItsOwnSettingsAndCaption)
{
    RepositoryRoot root;
    // The original name's settings, which the copy must leave alone.
    StoreSetting(L"depotwarden", L"RepositoryPath", L"C:\\left\\alone");
    StoreSetting(L"otherwarden", L"RepositoryPath", root.Path());

    ExternalApp app(L"otherwarden.exe");
    StartAndWait(app);
    EXPECT_EQ(app.Text(IDC_REPOSITORY), root.Path()) << "the root comes from the copy's own settings";

    // The first start with autostart off stores the dialog's settings.
    std::wstring value;
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, SettingsKeyPath(L"otherwarden"), L"RepositoryPath", value));
    EXPECT_EQ(value, root.Path());
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, SettingsKeyPath(L"otherwarden"), L"ListenPort", value));
    EXPECT_EQ(value, L"");
    DWORD dwAutorun = 0xDEAD;
    EXPECT_TRUE(ReadRegDword(HKEY_CURRENT_USER, SettingsKeyPath(L"otherwarden"), L"Autorun", dwAutorun));
    EXPECT_EQ(dwAutorun, 0u);

    // Emptying the root field asks for a root, in a box named after the copy.
    app.Type(IDC_REPOSITORY, L"");
    ASSERT_TRUE(app.Boxes().WaitForShown(1, 10000)) << "no message box";
    ASSERT_TRUE(app.WaitUntilIdle());
    auto shown = app.Boxes().Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(static_cast<int>(shown[0].kind), static_cast<int>(ShownKind::MessageBox));
    EXPECT_EQ(shown[0].text, L"Please select directory of Subversion repository root.");
    EXPECT_EQ(shown[0].caption, L"otherwarden");
    EXPECT_EQ(shown[0].icon, 0u) << "no icon";
    EXPECT_EQ(shown[0].owner, app.Dialog());
    EXPECT_EQ(shown[0].buttons, std::vector<std::wstring>{L"OK"});
    EXPECT_FALSE(app.Enabled(IDC_START));

    app.Click(IDC_EXIT);
    ExpectEnds(app);

    // The original name's key holds exactly what it held before.
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, SettingsKeyPath(L"depotwarden"), L"RepositoryPath", value));
    EXPECT_EQ(value, L"C:\\left\\alone");
    EXPECT_FALSE(RegValueExists(HKEY_CURRENT_USER, SettingsKeyPath(L"depotwarden"), L"ListenPort"));
    EXPECT_FALSE(RegValueExists(HKEY_CURRENT_USER, SettingsKeyPath(L"depotwarden"), L"Autorun"));
}
