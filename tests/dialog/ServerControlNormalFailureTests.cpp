// Starts in the Normal run mode that are refused or fail: what the user is
// told, in which order, the layout afterwards, what is stored, and that no
// server is left behind.
#include <gtest/gtest.h>

#include <functional>

#include "LoopbackListener.h"
#include "MessageFormat.h"
#include "Registry.h"
#include "ServerControlFixture.h"
#include "UnixPath.h"
#include "WindowActions.h"
#include "dialog/Messages.h"
#include "resource.h"

using namespace testsupport;

class ServerControlNormalFailureTest : public ServerControlTest {
protected:
    // One refused or failed start. arrange runs before the dialog starts
    // (after the stand-in was stored as the picked executable), act after
    // the root and port were typed.
    struct Row {
        const char* name;
        std::wstring root;
        std::wstring port;
        std::function<void()> arrange;
        std::function<void()> act;
        std::vector<Answer> answers;
        std::function<std::vector<ExpectedBox>()> boxes;
        bool bPortStored;  // ListenPort holds the port text afterwards
        int nProbes;       // launches of the stand-in without arguments (looking for it runs nothing)
        bool bServerRan;   // the stand-in was started as the server
    };

    void RunRow(const Row& row)
    {
        SCOPED_TRACE(row.name);
        StoreSetting(L"svnserve", Standin().ExePath());
        if (row.arrange) row.arrange();
        StartDialog();
        // An empty row root keeps the one restored at start-up.
        if (!row.root.empty()) Type(IDC_REPOSITORY, row.root);
        if (!row.port.empty()) Type(IDC_PORT, row.port);
        if (row.act) row.act();
        ClearBoxes();
        for (const Answer& answer : row.answers) Expect(answer);
        std::wstring storedRoot, storedPort;
        const bool bRootStored = StoredSetting(L"RepositoryPath", storedRoot);
        StoredSetting(L"ListenPort", storedPort);
        const std::wstring portText = Text(IDC_PORT);
        const bool bEmptyRoot = Text(IDC_REPOSITORY).empty();

        Click(IDC_START);
        ExpectBoxes(row.boxes());
        EXPECT_EQ(Answerer().PendingAnswers(), 0u);
        ExpectLayout(bEmptyRoot ? CDepotwardenDlg::LayoutStopped : CDepotwardenDlg::LayoutStartFailed);
        EXPECT_EQ(TrayTip(), L"SVNSERVE is Stopped");
        EXPECT_EQ(ServerProcessId(), 0u) << "no server is held";
        EXPECT_FALSE(PortAccepts(Port())) << "no server is left";
        std::wstring rootAfter;
        EXPECT_EQ(StoredSetting(L"RepositoryPath", rootAfter), bRootStored)
            << "the root is stored only after a successful start";
        EXPECT_EQ(rootAfter, storedRoot);
        std::wstring stored;
        StoredSetting(L"ListenPort", stored);
        EXPECT_EQ(stored, row.bPortStored ? portText : storedPort) << "ListenPort";
        EXPECT_EQ(ProbeLaunches(row.nProbes), row.nProbes);
        EXPECT_EQ(ServerStarts().size(), row.bServerRan ? 1u : 0u);
        EndDialog();
    }
};

// Port texts that are out of range or not plain decimal digits never reach
// a server: the message, the port edit emptied, nothing probed or started.
TEST_F(ServerControlNormalFailureTest, PortsOutsideTheRangeOrNotDigitsAreRefused)
{
    const std::wstring root = Repos().Path();
    const std::vector<ExpectedBox> portMessage = {ExpectedBox::Message(msg::kPortRange, L"Error")};
    struct PortCase {
        const char* name;
        const wchar_t* typed;   // typed into the edit
        const wchar_t* pasted;  // or pasted (the edit's digit filter does not stop it)
        const wchar_t* stored;  // or restored from ListenPort at start-up
    };
    const PortCase cases[] = {
        {"typed 65536", L"65536", nullptr, nullptr},
        {"typed 99999", L"99999", nullptr, nullptr},
        {"pasted letters", nullptr, L"36a9", nullptr},
        {"pasted blank first", nullptr, L" 3690", nullptr},
        {"stored with further options", nullptr, nullptr, L"3690 --listen-host 1.2.3.4"},
        {"stored negative", nullptr, nullptr, L"-1"},
        {"stored six digits above the range", nullptr, nullptr, L"065536"},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        Row row{c.name, root, c.typed ? c.typed : L"", nullptr, nullptr, {}, [&] { return portMessage; },
                false, 0, false};
        if (c.stored) {
            const std::wstring stored = c.stored;
            row.arrange = [stored] { StoreSetting(L"ListenPort", stored); };
        }
        if (c.pasted) {
            const std::wstring pasted = c.pasted;
            row.act = [this, pasted] {
                PasteText(Item(IDC_PORT), pasted);
                m_gui.Flush();
                ASSERT_EQ(Text(IDC_PORT), pasted) << "the paste did not arrive";
            };
        }
        if (c.stored) {
            // The stored text stays; nothing is written over it.
            row.act = [this, &c] { ASSERT_EQ(Text(IDC_PORT), c.stored); };
        }
        RunRow(row);
        EXPECT_EQ(Text(IDC_PORT), L"") << "the refused port is emptied";
        std::wstring stored;
        EXPECT_TRUE(StoredSetting(L"ListenPort", stored));
        EXPECT_EQ(stored, c.stored ? c.stored : L"") << "as before the click";
        ResetMachineState();
    }
}

TEST_F(ServerControlNormalFailureTest, RefusalsAndFailuresOfTheStart)
{
    const std::wstring root = Repos().Path();
    const std::wstring port = PortText();
    const std::wstring missing = Standin().Folder() + L"\\nothere\\svnserve.exe";
    const std::wstring notProgram = Standin().Folder() + L"\\text\\svnserve.exe";
    const std::wstring longRoot = L"C:\\" + std::wstring(32800, L'r');
    const std::wstring quoteRoot = root + L"\\a\"b";
    const std::wstring missingRoot = root + L"\\missing";

    const Row rows[] = {
        {"empty root", L"", port, nullptr, nullptr, {},
         [] { return std::vector<ExpectedBox>{ExpectedBox::Message(msg::kSelectRoot, L"depotwarden")}; },
         false, 0, false},
        {"root with a double quote", quoteRoot, port, nullptr, nullptr, {},
         [] { return std::vector<ExpectedBox>{ExpectedBox::Message(msg::kRootHasQuote, L"Error")}; },
         true, 0, false},
        {"root too long for any command line", L"", port,
         [&] { StoreSetting(L"RepositoryPath", longRoot); },
         [&] { ASSERT_EQ(Text(IDC_REPOSITORY), longRoot); }, {},
         [&] {
             const int nLength = static_cast<int>(Quoted(Standin().ExePath()).size() + 7 + longRoot.size() + 2 +
                                                  15 + port.size() + 22 + LogOption(false).size());
             return std::vector<ExpectedBox>{
                 ExpectedBox::Message(Fmt(msg::kCommandLineTooLong, nLength, 32766), L"Error")};
         },
         true, 0, false},
        {"executable absent and the picker cancelled", root, port,
         [&] { StoreSetting(L"svnserve", missing); }, nullptr, {Answer::Press(), Answer::CancelIt()},
         [] {
             return std::vector<ExpectedBox>{ExpectedBox::AppMessage(msg::kServerNotFound), ExpectedBox::Picker(),
                                             ExpectedBox::Message(msg::kServerNotFound, L"Error")};
         },
         true, 0, false},
        {"the executable is not a program", root, port,
         [&] {
             ASSERT_TRUE(::CreateDirectoryW((Standin().Folder() + L"\\text").c_str(), nullptr));
             HANDLE h = ::CreateFileW(notProgram.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
             DWORD dwWritten = 0;
             ::WriteFile(h, "not a program\r\n", 15, &dwWritten, nullptr);
             ::CloseHandle(h);
             StoreSetting(L"svnserve", notProgram);
         },
         nullptr, {},
         [] {
             return std::vector<ExpectedBox>{ExpectedBox::Message(
                 std::wstring(L"The Subversion server could not be started.\r\n\r\n") +
                     AfxFormatSystemError(ERROR_BAD_EXE_FORMAT).GetString(),
                 L"Error")};
         },
         true, 0, false},
        {"the server ends at once", root, port,
         [&] { Standin().SetMode("exit 1 svnserve: E000098: Can't bind server socket: Address already in use"); },
         nullptr, {},
         [] {
             return std::vector<ExpectedBox>{ExpectedBox::Message(
                 Fmt(msg::kServerEndedAtOnce, 1ul) + msg::kServerOutputHeading +
                     L"svnserve: E000098: Can't bind server socket: Address already in use",
                 L"Error")};
         },
         true, 0, true},
        {"the root does not exist", missingRoot, port, nullptr, nullptr, {},
         [&] {
             return std::vector<ExpectedBox>{ExpectedBox::Message(
                 Fmt(msg::kServerEndedAtOnce, 1ul) + msg::kServerOutputHeading + L"svnserve: E200009: Root path '" +
                     WideOfUtf8(UnixPathOf(missingRoot)) + L"' does not exist or is not a directory",
                 L"Error")};
         },
         true, 0, true},
        {"the server never answers", root, port,
         [&] {
             Standin().SetMode("silent");
             CServerController::s_nAnswerTimeoutMs = 1500;
         },
         nullptr, {},
         [&] {
             return std::vector<ExpectedBox>{
                 ExpectedBox::Message(Fmt(msg::kServerDidNotAnswer, Port(), 2ul), L"Error")};
         },
         true, 0, true},
    };
    for (const Row& row : rows) {
        RunRow(row);
        ResetMachineState();
        Standin().SetMode("");
        Standin().ClearLog();
        CServerController::s_nAnswerTimeoutMs = 10000;
    }
}

// A port another program listens on is refused before the server starts.
TEST_F(ServerControlNormalFailureTest, PortHeldByAnotherProgramIsRefusedBeforeTheStart)
{
    LoopbackListener listener(Port());
    ASSERT_TRUE(listener.Listening());
    StartDialogWith(Repos().Path(), PortText());
    Click(IDC_START);
    std::vector<ShownDialog> shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    // The system names the owner where it can (not under Wine).
    const std::wstring text = shown[0].text;
    const std::wstring head = L"Port " + PortText() + L" is already in use by ";
    const std::wstring tail = L".\r\n\r\nChoose another port or stop that program.";
    ASSERT_GT(text.size(), head.size() + tail.size());
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    const std::wstring owner = text.substr(head.size(), text.size() - head.size() - tail.size());
    const std::wstring self = L"dialog_tests.exe (process " + std::to_wstring(::GetCurrentProcessId()) + L")";
    EXPECT_TRUE(owner == L"another program" || owner == self) << std::string(owner.begin(), owner.end());
    EXPECT_EQ(shown[0].caption, L"Error");
    EXPECT_EQ(shown[0].owner, Dlg());
    ExpectLayout(CDepotwardenDlg::LayoutStartFailed);
    EXPECT_TRUE(ServerStarts().empty());
}
