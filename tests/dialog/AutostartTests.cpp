// The autostart check box, clicked as a person does: in the Normal run mode it
// registers the program for log-on (after probing the server executable and
// checking the root), in the Service run mode it also sets the service's
// start type. Both ways store the dialog's settings and "Autorun".
#include <gtest/gtest.h>

#include <ostream>

#include "StartupFixture.h"

using namespace testsupport;

namespace {

class AutostartTest : public StartupTest {
protected:
    void ExpectRegistered(bool bRegistered)
    {
        std::wstring text;
        EXPECT_EQ(bRegistered, MachineRunValue(text));
        if (bRegistered) {
            EXPECT_EQ(AutostartCommandLine(), text);
        }
        EXPECT_FALSE(UserRunValue(text));
    }
};

TEST_F(AutostartTest, NormalModeRegistersAndUnregistersAfterLookingForTheServer)
{
    StoreServerSettings();
    StartDialog();
    ASSERT_FALSE(Checked(IDC_AUTORUN));
    m_standin.ClearLog();
    // Changed in the dialog and not yet stored: the routines store them as
    // they are, the port without any check.
    Type(IDC_PORT, L"70000");

    Click(IDC_AUTORUN);

    EXPECT_TRUE(Checked(IDC_AUTORUN));
    EXPECT_EQ(1u, StoredAutorun());
    ExpectStoredText(settings::kRepositoryPath, m_root.Path());
    ExpectStoredText(settings::kListenPort, L"70000");
    ExpectRegistered(true);
    ::Sleep(300);
    EXPECT_TRUE(m_standin.CommandLines().empty()) << "looking for the server runs nothing";

    Type(IDC_PORT, L"0123");
    Click(IDC_AUTORUN);

    EXPECT_FALSE(Checked(IDC_AUTORUN));
    EXPECT_EQ(0u, StoredAutorun());
    ExpectStoredText(settings::kListenPort, L"0123");
    ExpectRegistered(false);
    EXPECT_TRUE(m_standin.CommandLines().empty());
    EXPECT_TRUE(Shown().empty()) << Describe(Shown().front()).c_str();
    EXPECT_TRUE(Visible());
}

TEST_F(AutostartTest, AnEmptyRootRefusesEitherWayAndChangesNothing)
{
    StoreSetting(settings::kServerPath, m_standin.ExePath());
    StartDialog();
    ExpectRegistered(false);

    // Checking with no root.
    Expect(Answer::Press(IDOK));
    Click(IDC_AUTORUN);
    ASSERT_EQ(1u, Shown().size());
    ExpectMessageBox(Shown()[0], L"Please select directory of Subversion repository root.", L"depotwarden", 0, Dlg());
    EXPECT_FALSE(Checked(IDC_AUTORUN));
    EXPECT_EQ(0u, StoredAutorun());
    ExpectRegistered(false);

    // With a root typed it is turned on...
    Type(IDC_REPOSITORY, m_root.Path());
    Click(IDC_AUTORUN);
    ASSERT_TRUE(Checked(IDC_AUTORUN));
    ASSERT_EQ(1u, StoredAutorun());

    // ...and with the root deleted again, unchecking is refused too.
    Expect(Answer::Press(IDOK));   // the change handler's message
    Backspace(Item(IDC_REPOSITORY), static_cast<int>(m_root.Path().size()));
    m_gui.Flush();
    ASSERT_EQ(L"", Text(IDC_REPOSITORY));
    Answerer().ClearShown();
    Expect(Answer::Press(IDOK));
    Click(IDC_AUTORUN);
    ASSERT_EQ(1u, Shown().size());
    ExpectMessageBox(Shown()[0], L"Please select directory of Subversion repository root.", L"depotwarden", 0, Dlg());
    EXPECT_FALSE(Checked(IDC_AUTORUN));
    EXPECT_EQ(1u, StoredAutorun()) << "the refused click stores nothing";
    ExpectStoredText(settings::kRepositoryPath, m_root.Path());
    ExpectRegistered(true);
}

// The server executable is missing; the picker is cancelled or answered.
struct MissingServerRow {
    const char* name;
    bool bPick;
};

void PrintTo(const MissingServerRow& row, std::ostream* os) { *os << row.name; }

class AutostartMissingServerTest : public AutostartTest, public testing::WithParamInterface<MissingServerRow> {};

TEST_P(AutostartMissingServerTest, AsksForTheServerFirst)
{
    const MissingServerRow& row = GetParam();
    const std::wstring missing = m_standin.Folder() + L"\\gone.exe";
    StoreSetting(settings::kRepositoryPath, m_root.Path());
    StoreSetting(settings::kServerPath, missing);
    StartDialog();
    Type(IDC_PORT, L"3999");

    Expect(Answer::Press(IDOK));
    if (row.bPick) {
        Expect(Answer::Pick(m_standin.ExePath()));
    } else {
        Expect(Answer::CancelIt());
        Expect(Answer::Press(IDOK));
    }
    Click(IDC_AUTORUN);

    std::vector<ShownDialog> shown = Shown();
    ASSERT_EQ(row.bPick ? 2u : 3u, shown.size());
    ExpectMessageBox(shown[0], L"svnserve.exe file not found.", L"depotwarden", MB_ICONEXCLAMATION, Dlg());
    EXPECT_EQ(static_cast<int>(ShownKind::FilePicker), static_cast<int>(shown[1].kind)) << Describe(shown[1]).c_str();
    std::wstring serverPath;
    StoredSetting(settings::kServerPath, serverPath);
    if (row.bPick) {
        EXPECT_TRUE(Checked(IDC_AUTORUN));
        EXPECT_EQ(m_standin.ExePath(), serverPath);
        EXPECT_EQ(1u, StoredAutorun());
        ExpectStoredText(settings::kListenPort, L"3999");
        ExpectRegistered(true);
        EXPECT_TRUE(m_standin.CommandLines().empty()) << "a picked file is not probed again";
    } else {
        ExpectMessageBox(shown[2], L"svnserve.exe file not found.", L"Error", 0, Dlg());
        EXPECT_FALSE(Checked(IDC_AUTORUN));
        EXPECT_EQ(missing, serverPath);
        EXPECT_EQ(0u, StoredAutorun());
        ExpectStoredText(settings::kListenPort, L"");  // the cancelled click stores nothing
        ExpectRegistered(false);
    }
}

const MissingServerRow kMissingServerRows[] = {{"Cancelled", false}, {"Picked", true}};

INSTANTIATE_TEST_SUITE_P(Rows, AutostartMissingServerTest, testing::ValuesIn(kMissingServerRows),
                         [](const testing::TestParamInfo<MissingServerRow>& info) { return std::string(info.param.name); });

// In the Service run mode the box is the service's start type alone: the
// service starts with Windows whoever logs on, so no Run value is written and
// neither "Autorun" nor the settings change.
TEST_F(AutostartTest, ServiceModeSetsTheStartTypeAlone)
{
    // No root stored: that is no obstacle for the service's start type.
    ASSERT_TRUE(MakeService(SERVICE_DEMAND_START, false));
    ServiceConfig before;
    ASSERT_TRUE(QueryServiceConfigOf(before));
    StartDialog();
    ASSERT_TRUE(Checked(IDC_MODE_SERVICE));
    ASSERT_FALSE(Checked(IDC_AUTORUN));
    // The root typed and deleted again: the message comes once, for the
    // user's own edit, not again for the routines' own exchanges.
    Type(IDC_REPOSITORY, L"x");
    Expect(Answer::Press(IDOK));
    Backspace(Item(IDC_REPOSITORY));
    m_gui.Flush();
    ASSERT_EQ(1u, Shown().size());
    Answerer().ClearShown();
    Type(IDC_PORT, L"0443");

    // Columns: the click's new state and the start type expected.
    const struct {
        bool bChecked;
        DWORD dwStartType;
    } steps[] = {{true, SERVICE_AUTO_START}, {false, SERVICE_DEMAND_START}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.bChecked ? "checking" : "unchecking");
        Click(IDC_AUTORUN);
        EXPECT_EQ(step.bChecked, Checked(IDC_AUTORUN));
        ServiceConfig after;
        ASSERT_TRUE(QueryServiceConfigOf(after));
        EXPECT_EQ(step.dwStartType, after.dwStartType);
        // Nothing else of the service changes.
        EXPECT_EQ(before.dwServiceType, after.dwServiceType);
        EXPECT_EQ(before.dwErrorControl, after.dwErrorControl);
        EXPECT_EQ(before.binaryPath, after.binaryPath);
        EXPECT_EQ(before.displayName, after.displayName);
        std::wstring dependencies;
        std::vector<BYTE> raw;
        DWORD type = REG_NONE;
        ASSERT_TRUE(ReadRegRaw(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\svnserve", L"DependOnService",
                               type, raw));
        EXPECT_EQ(std::wstring(L"Tcpip"), std::wstring(reinterpret_cast<const wchar_t*>(raw.data())))
            << "the dependency on the network stays";

        EXPECT_EQ(0xDEADBEEFu, StoredAutorun()) << "no Autorun";
        ExpectRegistered(false);
    }
    EXPECT_TRUE(Shown().empty()) << Describe(Shown().front()).c_str();
    EXPECT_TRUE(m_standin.CommandLines().empty()) << "no probe in the Service run mode";
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), ServiceState());
}

TEST_F(AutostartTest, WithoutAdministrativeRightsTheValueGoesToTheUsersRunKey)
{
    StoreServerSettings();
    SimulateNoAdministrativeRights();
    StartDialog();

    Click(IDC_AUTORUN);

    EXPECT_TRUE(Checked(IDC_AUTORUN));
    EXPECT_EQ(1u, StoredAutorun());
    std::wstring text;
    ASSERT_TRUE(UserRunValue(text));
    EXPECT_EQ(AutostartCommandLine(), text);
    EXPECT_FALSE(MachineRunValue(text));
    EXPECT_FALSE(NoRightsRootHasRunKey());

    Click(IDC_AUTORUN);

    EXPECT_FALSE(Checked(IDC_AUTORUN));
    EXPECT_EQ(0u, StoredAutorun());
    EXPECT_FALSE(UserRunValue(text));
    EXPECT_FALSE(MachineRunValue(text));
    EXPECT_TRUE(Shown().empty());
}

TEST_F(AutostartTest, TurningItOffRemovesTheValueFromBothKeys)
{
    StoreServerSettings();
    StoreSettingInt(settings::kAutorun, 1);
    StartDialog();
    ASSERT_TRUE(Checked(IDC_AUTORUN));
    // A per-user entry left from a run without administrative rights.
    PutUserRunValue(AutostartCommandLine());
    std::wstring text;
    ASSERT_TRUE(MachineRunValue(text));
    // Opened from the tray: the running layout leaves the check box usable.
    ::SendMessageW(Dlg(), WM_COMMAND, ID_TRAY_OPEN, 0);
    ASSERT_TRUE(Visible());
    ASSERT_FALSE(Enabled(IDC_START));

    Click(IDC_AUTORUN);

    EXPECT_FALSE(Checked(IDC_AUTORUN));
    EXPECT_EQ(0u, StoredAutorun());
    EXPECT_FALSE(MachineRunValue(text));
    EXPECT_FALSE(UserRunValue(text));
    EXPECT_TRUE(SvnList(m_nPort, "repo")) << "the running server is not touched";
}

}  // namespace
