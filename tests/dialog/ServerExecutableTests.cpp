// Where the dialog finds svnserve.exe: the bare name through the system's
// program search (here: the current folder), else the path picked last; and
// every place that probes it or lets the user pick it.
#include <gtest/gtest.h>

#include "ServerControlFixture.h"
#include "Services.h"
#include "WindowActions.h"
#include "dialog/Messages.h"
#include "resource.h"

using namespace testsupport;

class ServerExecutableTest : public ServerControlTest {
protected:
    void SetUp() override
    {
        ServerControlTest::SetUp();
        wchar_t folder[MAX_PATH] = {};
        ::GetCurrentDirectoryW(MAX_PATH, folder);
        m_savedFolder = folder;
    }
    void TearDown() override
    {
        ServerControlTest::TearDown();
        ::SetCurrentDirectoryW(m_savedFolder.c_str());
    }

    // Makes the bare name svnserve.exe findable: the stand-in copy's folder
    // becomes the current folder, which the program search looks in.
    void PutBareNameOnTheSearchPath() { ASSERT_TRUE(::SetCurrentDirectoryW(Standin().Folder().c_str())); }

    std::wstring Missing() { return Standin().Folder() + L"\\nothere\\svnserve.exe"; }

    std::wstring m_savedFolder;
};

TEST_F(ServerExecutableTest, StartUpTakesTheBareNameWhenFoundElseTheStoredPath)
{
    struct Case {
        const char* name;
        bool bBareNameFound;
        bool bStored;
        std::wstring expected;  // m_strServerPath after start-up
    };
    const std::wstring stored = L"C:\\Tools\\svn\\svnserve.exe";
    const Case cases[] = {
        {"found, stored too", true, true, L"svnserve.exe"},
        {"found, none stored", true, false, L"svnserve.exe"},
        {"absent, stored", false, true, stored},
        {"absent, none stored", false, false, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::SetCurrentDirectoryW(m_savedFolder.c_str());
        if (c.bBareNameFound) PutBareNameOnTheSearchPath();
        if (c.bStored) StoreSetting(L"svnserve", stored);
        Standin().ClearLog();
        StartDialog();
        EXPECT_EQ(ServerPath(), c.expected);
        EXPECT_TRUE(Shown().empty()) << "start-up shows nothing";
        // Looking for the program runs nothing.
        EXPECT_TRUE(Standin().CommandLines().empty());
        std::wstring after;
        EXPECT_EQ(StoredSetting(L"svnserve", after), c.bStored) << "start-up writes no path";
        EndDialog();
        ResetMachineState();
    }
}

// With the bare name found, the Normal run mode runs it by name while the
// service runs the stored path; choosing Service always asks for the file.
TEST_F(ServerExecutableTest, BareNameServesNormallyWhileTheServiceUsesTheStoredPath)
{
    PutBareNameOnTheSearchPath();
    StartDialogWith(Repos().Path(), PortText());
    ASSERT_EQ(ServerPath(), L"svnserve.exe");
    Click(IDC_START);
    ExpectBoxes({});
    std::string output;
    EXPECT_TRUE(SvnList(Port(), "repo", &output)) << output;
    // The start-up and the Start ran one program: the server.
    const std::vector<std::wstring> lines = Standin().CommandLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"\"svnserve.exe\" -d -r " + Quoted(Repos().Path()) + L" --listen-port " + PortText() +
                            L" --listen-host 0.0.0.0" + LogOption(false));
    Click(IDC_STOP);

    ClearBoxes();
    SwitchToServiceChoosingStandin();
    ExpectBoxes({ExpectedBox::AppMessage(msg::kSelectServer), ExpectedBox::Picker(),
                 ExpectedBox::Message(msg::kSuccessCreateService, L"depotwarden")});
    // A path stored later (another pick elsewhere) is what the service's start uses.
    StandinServer other;
    StoreSetting(L"svnserve", other.ExePath());
    Click(IDC_START);
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    ServiceConfig config;
    ASSERT_TRUE(QueryServiceConfigOf(config));
    EXPECT_EQ(config.binaryPath, ServiceBinaryPath(other.ExePath(), Repos().Path(), PortText()) + LogOption(true));
    EXPECT_TRUE(SvnList(Port(), "repo", &output)) << output;
    Click(IDC_STOP);
    EXPECT_TRUE(WaitForServiceState(SERVICE_STOPPED, 10000));
}

// A Normal start that finds nothing offers the picker; the picked file is
// stored at once and launched once by the second probe before it serves.
TEST_F(ServerExecutableTest, StartWithoutTheExecutableOffersThePickerAndUsesThePick)
{
    for (bool bNothingStored : {false, true}) {
        SCOPED_TRACE(bNothingStored ? "nothing stored" : "a missing path stored");
        if (bNothingStored) {
            StartDialog();
        } else {
            StoreSetting(L"svnserve", Missing());
            StartDialog();
        }
        ASSERT_EQ(ServerPath(), bNothingStored ? L"" : Missing());
        Type(IDC_REPOSITORY, Repos().Path());
        Type(IDC_PORT, PortText());
        ClearBoxes();
        Standin().ClearLog();
        Expect(Answer::Press());
        Expect(Answer::Pick(Standin().ExePath()));
        Click(IDC_START);
        ExpectBoxes({ExpectedBox::AppMessage(msg::kServerNotFound), ExpectedBox::Picker()});
        ExpectLayout(CDepotwardenDlg::LayoutRunning);
        std::wstring stored;
        EXPECT_TRUE(StoredSetting(L"svnserve", stored));
        EXPECT_EQ(stored, Standin().ExePath());
        EXPECT_EQ(ServerPath(), Standin().ExePath());
        EXPECT_EQ(ProbeLaunches(), 0);
        EXPECT_EQ(ServerStarts().size(), 1u);
        std::string output;
        EXPECT_TRUE(SvnList(Port(), "repo", &output)) << output;
        EndDialog();
        ResetMachineState();
    }
}

// The autostart check box probes too while no service exists.
TEST_F(ServerExecutableTest, CheckBoxWithoutTheExecutableOffersThePicker)
{
    struct Case {
        const char* name;
        bool bPick;
    };
    for (const Case& c : {Case{"cancelled", false}, Case{"picked", true}}) {
        SCOPED_TRACE(c.name);
        StoreSetting(L"svnserve", Missing());
        StartDialog();
        Type(IDC_REPOSITORY, Repos().Path());
        ClearBoxes();
        Expect(Answer::Press());
        Expect(c.bPick ? Answer::Pick(Standin().ExePath()) : Answer::CancelIt());
        Click(IDC_AUTORUN);
        if (c.bPick) {
            ExpectBoxes({ExpectedBox::AppMessage(msg::kServerNotFound), ExpectedBox::Picker()});
        } else {
            ExpectBoxes({ExpectedBox::AppMessage(msg::kServerNotFound), ExpectedBox::Picker(),
                         ExpectedBox::Message(msg::kServerNotFound, L"Error")});
        }
        EXPECT_EQ(Checked(IDC_AUTORUN), c.bPick);
        EXPECT_EQ(ServerPath(), c.bPick ? Standin().ExePath() : Missing());
        EndDialog();
        ResetMachineState();
    }
}

// A server picked in a folder whose name the ANSI code page cannot hold is
// found and started: the program looks for it with wide strings.
TEST_F(ServerExecutableTest, AServerInAFolderOutsideTheCodePageServes)
{
    const std::wstring folder = Standin().Folder() + L"\\\x0141ukasz \x041F\x0430\x043F\x043A\x0430";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring exe = folder + L"\\svnserve.exe";
    ASSERT_TRUE(::CopyFileW(Standin().ExePath().c_str(), exe.c_str(), FALSE));
    StoreSetting(L"svnserve", L"C:\\gone\\svnserve.exe");
    StartDialog();
    Type(IDC_REPOSITORY, Repos().Path());
    Type(IDC_PORT, PortText());
    ClearBoxes();
    Expect(Answer::Press());
    Expect(Answer::Pick(exe));
    Click(IDC_START);
    ExpectBoxes({ExpectedBox::AppMessage(msg::kServerNotFound), ExpectedBox::Picker()});
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    std::string output;
    EXPECT_TRUE(SvnList(Port(), "repo", &output)) << output;
    Click(IDC_STOP);

    // The next Start finds it at once: no picker again.
    ClearBoxes();
    Click(IDC_START);
    ExpectBoxes({});
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    EXPECT_EQ(ServerPath(), exe);
    Click(IDC_STOP);
}
