// Start-up without the "svnserve" service: the Normal run mode. With
// autostart off the dialog stays visible and clears the autostart entries;
// with it on, the Run value is brought in line with this start's command line,
// the server is started as a child process and the window hides, also when
// the start is refused.
#include <gtest/gtest.h>

#include <cwctype>
#include <ostream>

#include "StartupFixture.h"

using namespace testsupport;

namespace {

class StartupNormalModeTest : public StartupTest {};

TEST_F(StartupNormalModeTest, FirstRunShowsEmptyFieldsAndStoresTheDefaults)
{
    // Entries of an earlier installation, in both Run keys.
    PutMachineRunValue(L"\"C:\\Old\\depotwarden.exe\"");
    PutUserRunValue(L"\"C:\\Old\\depotwarden.exe\"");

    StartDialog();

    EXPECT_EQ(L"", Text(IDC_REPOSITORY));
    EXPECT_EQ(L"", Text(IDC_PORT));
    ExpectRunMode(false);
    EXPECT_FALSE(Checked(IDC_AUTORUN));
    ExpectLayout(Layout::Stopped);
    ExpectNormalStoppedTray();
    ExpectTrayDefaultIsOpen();
    EXPECT_TRUE(Visible());
    // Also no root message: the start-up's own exchanges put the empty root
    // into the edit without reaching its change handler.
    EXPECT_TRUE(Shown().empty()) << Describe(Shown().front()).c_str();

    // Autostart found off: the empty texts are stored, "Autorun" is 0 and
    // this user's Run value is gone; the machine-wide one may be another
    // user's and stays.
    ExpectStoredText(settings::kRepositoryPath, L"");
    ExpectStoredText(settings::kListenPort, L"");
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    ASSERT_TRUE(ReadRegRaw(HKEY_CURRENT_USER, SettingsKeyPath(), settings::kAutorun, type, data));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
    EXPECT_EQ(std::vector<BYTE>({0, 0, 0, 0}), data);
    std::wstring text;
    EXPECT_TRUE(MachineRunValue(text));
    EXPECT_FALSE(UserRunValue(text));
    EXPECT_FALSE(RegValueExists(HKEY_CURRENT_USER, SettingsKeyPath(), settings::kServerPath));
}

TEST_F(StartupNormalModeTest, AutostartOffShowsTheStoredSettingsAndStaysVisible)
{
    StoreSetting(settings::kRepositoryPath, L"C:\\Stored Root");
    StoreSetting(settings::kListenPort, L"0080");
    StoreSetting(settings::kServerPath, m_standin.ExePath());
    StoreSettingInt(settings::kAutorun, 0);

    StartDialog();

    EXPECT_EQ(L"C:\\Stored Root", Text(IDC_REPOSITORY));
    EXPECT_EQ(L"0080", Text(IDC_PORT));
    ExpectRunMode(false);
    EXPECT_FALSE(Checked(IDC_AUTORUN));
    ExpectLayout(Layout::Stopped);
    ExpectNormalStoppedTray();
    EXPECT_TRUE(Visible());
    EXPECT_TRUE(Shown().empty());
    CString strRoot, strServerPath;
    OnGui([&](TestDepotwardenDlg& dlg) {
        strRoot = dlg.RepositoryRoot();
        strServerPath = dlg.ServerPath();
    });
    EXPECT_EQ(L"C:\\Stored Root", strRoot.Str());
    EXPECT_EQ(m_standin.ExePath(), strServerPath.Str()) << "the bare name is not found, so the stored path counts";
    ExpectStoredText(settings::kRepositoryPath, L"C:\\Stored Root");
    ExpectStoredText(settings::kListenPort, L"0080");
    EXPECT_EQ(0u, StoredAutorun());
    EXPECT_TRUE(m_standin.CommandLines().empty()) << "no server was started";
}

TEST_F(StartupNormalModeTest, AutostartOnServesTheRepositoryWithoutAClickAndHides)
{
    StoreServerSettings();
    StoreSettingInt(settings::kAutorun, 1);

    StartDialog();

    std::string output;
    EXPECT_TRUE(SvnList(m_nPort, "repo", &output)) << output;
    EXPECT_FALSE(Visible());
    EXPECT_TRUE(m_gui.Running());
    ExpectRunMode(false);
    EXPECT_TRUE(Checked(IDC_AUTORUN));
    ExpectLayout(Layout::Running);
    ExpectNormalRunningTray();
    ExpectTrayDefaultIsOpen();
    EXPECT_TRUE(Shown().empty()) << Describe(Shown().front()).c_str();
    // Registered for the next log-on with this start's command line.
    std::wstring text;
    ASSERT_TRUE(MachineRunValue(text));
    EXPECT_EQ(AutostartCommandLine(), text);
    EXPECT_EQ(1u, StoredAutorun());
    ExpectStoredText(settings::kRepositoryPath, m_root.Path());
    ExpectStoredText(settings::kListenPort, m_strPort);
    bool bStarted = false;
    OnGui([&](TestDepotwardenDlg& dlg) { bStarted = dlg.ServerProcess().IsStarted(); });
    EXPECT_TRUE(bStarted);

    EndDialog();
    EXPECT_TRUE(WaitUntil([&] { return !PortAccepts(m_nPort); }, 3000)) << "the server ends with the program";
}

// Where the Run value is before the start, and what the start-up leaves.
struct RunValueRow {
    const char* name;
    bool bNoRights;          // the machine-wide key cannot be opened
    const wchar_t* machine;  // value before, in HKLM (null: none; "*": the current command line,
    const wchar_t* user;     // "*upper": the same in capitals), and in HKCU
    bool bRewritten;         // EnableAutostart ran
    bool bMachineAfter;      // afterwards the current command line is in HKLM (else no value there)
    bool bUserAfter;         // and in HKCU
};

void PrintTo(const RunValueRow& row, std::ostream* os) { *os << row.name; }

class StartupRunValueTest : public StartupNormalModeTest, public testing::WithParamInterface<RunValueRow> {};

TEST_P(StartupRunValueTest, RegistersTheCommandLineOnlyWhenItDiffers)
{
    const RunValueRow& row = GetParam();
    const std::wstring current = AutostartCommandLine();
    auto text = [&](const wchar_t* p) {
        std::wstring t = p;
        if (t == L"*") return current;
        if (t == L"*upper") {
            std::wstring upper = current;
            for (wchar_t& c : upper) c = static_cast<wchar_t>(::towupper(c));
            return upper;
        }
        return t;
    };
    if (row.machine != nullptr) PutMachineRunValue(text(row.machine));
    if (row.user != nullptr) PutUserRunValue(text(row.user));
    if (row.bNoRights) SimulateNoAdministrativeRights();
    StoreServerSettings();
    // Any number but 0 is on; a rewrite stores 1.
    StoreSettingInt(settings::kAutorun, 5);

    StartDialog();

    EXPECT_EQ(row.bRewritten ? 1u : 5u, StoredAutorun());
    ExpectStoredText(settings::kListenPort, m_strPort);
    std::wstring machine, user;
    EXPECT_EQ(row.bMachineAfter, MachineRunValue(machine));
    if (row.bMachineAfter) {
        EXPECT_EQ(current, machine);
    }
    EXPECT_EQ(row.bUserAfter, UserRunValue(user));
    if (row.bUserAfter) {
        EXPECT_EQ(current, user);
    }
    if (row.bNoRights) {
        EXPECT_FALSE(NoRightsRootHasRunKey()) << "the machine-wide key is never created";
    }
    // Started and hidden either way.
    EXPECT_TRUE(SvnList(m_nPort, "repo"));
    EXPECT_FALSE(Visible());
    EXPECT_TRUE(Checked(IDC_AUTORUN));
    ExpectNormalRunningTray();
}

const wchar_t kOldCommandLine[] = L"\"C:\\Old\\depotwarden.exe\"";

const RunValueRow kRunValueRows[] = {
    {"NoValue", false, nullptr, nullptr, true, true, false},
    {"CurrentValue", false, L"*", nullptr, false, true, false},
    {"ValueOfAMovedProgram", false, kOldCommandLine, nullptr, true, true, false},
    {"CaseDiffers", false, L"*upper", nullptr, true, true, false},
    {"StaleUserValueGoesMachineWide", false, nullptr, kOldCommandLine, true, true, false},
    {"CurrentUserValueCounts", false, nullptr, L"*", false, false, true},
    {"NoRightsNoValue", true, nullptr, nullptr, true, false, true},
    {"NoRightsCurrentUserValue", true, nullptr, L"*", false, false, true},
    {"NoRightsStaleUserValue", true, nullptr, kOldCommandLine, true, false, true},
};

INSTANTIATE_TEST_SUITE_P(Rows, StartupRunValueTest, testing::ValuesIn(kRunValueRows),
                         [](const testing::TestParamInfo<RunValueRow>& info) { return std::string(info.param.name); });

TEST_F(StartupNormalModeTest, AutostartWithAPortOutOfRangeIsRefusedAndStillHides)
{
    StoreServerSettings();
    StoreSetting(settings::kListenPort, L"70000");
    StoreSettingInt(settings::kAutorun, 1);
    Expect(Answer::Press(IDOK));

    StartDialog();

    std::vector<ShownDialog> shown = Shown();
    ASSERT_EQ(1u, shown.size());
    ExpectMessageBox(shown[0], L"Port number is 0 ~ 65535", L"Error", 0, Dlg());
    EXPECT_EQ(L"", Text(IDC_PORT)) << "the refused port is cleared";
    EXPECT_FALSE(Visible());
    ExpectRunMode(false);
    EXPECT_TRUE(Checked(IDC_AUTORUN));
    ExpectLayout(Layout::Stopped);
    ExpectNormalStoppedTray();
    EXPECT_FALSE(PortAccepts(m_nPort));
    // Registered before the start, with the port as it was typed.
    ExpectStoredText(settings::kListenPort, L"70000");
    std::wstring text;
    ASSERT_TRUE(MachineRunValue(text));
    EXPECT_EQ(AutostartCommandLine(), text);
}

TEST_F(StartupNormalModeTest, AutostartWithoutTheServerAsksForItThenHides)
{
    // svnserve.exe is not on the search path, and no path is stored, or the
    // stored one is gone.
    const std::wstring missing = m_standin.Folder() + L"\\gone.exe";
    for (bool bStored : {false, true}) {
        SCOPED_TRACE(bStored ? "stored path gone" : "no stored path");
        ResetMachineState();
        StoreSetting(settings::kRepositoryPath, m_root.Path());
        StoreSetting(settings::kListenPort, m_strPort);
        if (bStored) StoreSetting(settings::kServerPath, missing);
        StoreSettingInt(settings::kAutorun, 1);
        Answerer().ClearShown();
        Expect(Answer::Press(IDOK));   // "svnserve.exe file not found."
        Expect(Answer::CancelIt());    // the file picker
        Expect(Answer::Press(IDOK));   // the same text once more, as an error

        StartDialog();

        std::vector<ShownDialog> shown = Shown();
        ASSERT_EQ(3u, shown.size()) << Describe(shown.front()).c_str();
        ExpectMessageBox(shown[0], L"svnserve.exe file not found.", L"depotwarden", MB_ICONEXCLAMATION, Dlg());
        EXPECT_EQ(static_cast<int>(ShownKind::FilePicker), static_cast<int>(shown[1].kind)) << Describe(shown[1]).c_str();
        ExpectMessageBox(shown[2], L"svnserve.exe file not found.", L"Error", 0, Dlg());
        EXPECT_FALSE(Visible());
        EXPECT_TRUE(Checked(IDC_AUTORUN));
        ExpectLayout(Layout::Stopped);
        ExpectNormalStoppedTray();
        std::wstring serverPath;
        EXPECT_EQ(bStored, StoredSetting(settings::kServerPath, serverPath));
        if (bStored) {
            EXPECT_EQ(missing, serverPath);
        }
        EndDialog();
    }
}

}  // namespace
