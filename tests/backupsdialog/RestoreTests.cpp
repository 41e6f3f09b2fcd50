// "Restore..." of the backups dialog, driven as a person does: the picker of
// the copies, the question (text, caption, icon, buttons) and the box that
// tells the end. With the real svnserve.exe in the Normal run mode: a
// repository damaged after its backup is put back while the server is
// stopped, the server serves it again at the backed-up revision to the real
// client, and the damaged one is where the box said. The other outcomes
// (a server that does not stop or start, a copy that fails its check, a
// server that was not running) with a server control of the test's own.
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>

#include "BackupsDialogFixture.h"
#include "LinuxCommand.h"
#include "RealServer.h"
#include "UnixPath.h"
#include "WindowActions.h"
#include "backup/BackupFolders.h"
#include "backupsdialog/BackupsMessages.h"
#include "resource.h"
#include "server/ProcessController.h"

using namespace testsupport;
using namespace backupsdialogtest;

namespace {

constexpr wchar_t kPickerCaption[] = L"Restore from the backup";

// The real server as the main dialog runs it in the Normal run mode: the
// same controller, its operations' ends handed to the waiting done.
class CRealServerControl : public IServerControl, private IServerEvents {
public:
    explicit CRealServerControl(const ServerSettings& settings) : m_settings(settings) { m_server.SetEvents(this); }

    bool IsServerRunning() const override { return m_server.State() == ServerRunning; }
    void StopServer(Done done) override
    {
        ++m_nStops;
        m_done = std::move(done);
        Take(m_server.Stop());
    }
    void StartServer(Done done) override
    {
        ++m_nStarts;
        m_done = std::move(done);
        Take(m_server.Start(m_settings));
    }

    // As the program's exit does: the server ends, nothing more is reported.
    void End()
    {
        m_server.SetEvents(nullptr);
        m_server.Abandon();
    }

    std::atomic<int> m_nStops{0};
    std::atomic<int> m_nStarts{0};

private:
    // An operation may end before its call returns; done is set before it.
    void Take(const CServerResult& result)
    {
        if (result.IsPending()) return;
        Done done;
        done.swap(m_done);
        if (done) done(result);
    }
    void OnServerStateChanged(RunMode) override {}
    void OnServerOperationFinished(RunMode, ServerOperation, const CServerResult& result) override
    {
        Done done;
        done.swap(m_done);
        if (done) done(result);
    }
    void OnServerStoppedUnexpectedly(RunMode, const CString&) override {}

    ServerSettings m_settings;
    CProcessController m_server;
    Done m_done;
};

// A server control whose operations wait until the test ends them, with
// the outcome it was given (an empty reason: success).
class CHeldServerControl : public IServerControl {
public:
    bool IsServerRunning() const override { return m_bRunning; }
    void StopServer(Done done) override { Hold(std::move(done), false); }
    void StartServer(Done done) override { Hold(std::move(done), true); }
    // On the GUI thread: ends the operation on its way.
    void Finish()
    {
        Done done;
        done.swap(m_pending);
        const std::wstring& failure = m_bPendingStart ? m_startFailure : m_stopFailure;
        if (failure.empty()) m_bRunning = m_bPendingStart;
        if (done) done(failure.empty() ? CServerResult::Success() : CServerResult::Failure(failure.c_str()));
    }
    bool Holds() const { return static_cast<bool>(m_pending); }

    bool m_bRunning = true;
    std::wstring m_stopFailure, m_startFailure;
    int m_nStops = 0;
    int m_nStarts = 0;

private:
    void Hold(Done done, bool bStart)
    {
        (bStart ? m_nStarts : m_nStops)++;
        m_pending = std::move(done);
        m_bPendingStart = bStart;
    }

    Done m_pending;
    bool m_bPendingStart = false;
};

std::wstring Format(const wchar_t* pszFormat, const std::wstring& a)
{
    CString strText;
    strText.Format(pszFormat, a.c_str());
    return strText.Str();
}

// The folders of the root whose names begin with prefix.
std::vector<std::wstring> FoldersStartingWith(const std::wstring& root, const std::wstring& prefix)
{
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data;
    HANDLE hFind = ::FindFirstFileW((root + L"\\" + prefix + L"*").c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE) return found;
    do {
        found.push_back(root + L"\\" + data.cFileName);
    } while (::FindNextFileW(hFind, &data));
    ::FindClose(hFind);
    return found;
}

// Overwrites bytes of a revision file, as a failing disk would.
void DamageRevision(const std::wstring& repository, int nRevision)
{
    std::fstream revision(UnixPathOf(repository + L"\\db\\revs\\0\\" + std::to_wstring(nRevision)),
                          std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(revision.good());
    revision.seekp(10);
    revision.write("xxxxxxxxxxxxxxxxxxxxxxxx", 24);
}

// A mouse click on the list's item.
void ClickItem(HWND hList, int nItem)
{
    RECT rc = {};
    ::SendMessageW(hList, LB_GETITEMRECT, nItem, reinterpret_cast<LPARAM>(&rc));
    const LPARAM at = MAKELPARAM(rc.left + 5, (rc.top + rc.bottom) / 2);
    ::SendMessageW(hList, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(hList, WM_LBUTTONUP, 0, at);
}

struct FindPicker {
    HWND hFound = nullptr;
    static BOOL CALLBACK Visit(HWND hWnd, LPARAM lParam)
    {
        if (::IsWindowVisible(hWnd) && WindowText(hWnd) == kPickerCaption) {
            reinterpret_cast<FindPicker*>(lParam)->hFound = hWnd;
            return FALSE;
        }
        return TRUE;
    }
};

}  // namespace

class RestoreDialogTest : public BackupsDialogTest {
protected:
    // Clicks "Restore...", checks the picker's lines, picks the first copy
    // and clicks OK; the answers for the boxes after it are queued before.
    void PickCopy(const std::vector<std::wstring>& expectedLines, const std::vector<Answer>& answers)
    {
        m_gui->Answerer().Queue(Answer::LeaveOpen());
        for (const Answer& answer : answers) m_gui->Answerer().Queue(answer);
        ::PostMessageW(Item(IDC_BACKUP_RESTORE), BM_CLICK, 0, 0);
        // Acted on once the answerer has taken it, so that its answer goes to it.
        const size_t nPickers = Shown(ShownKind::Other).size();
        FindPicker picker;
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (Shown(ShownKind::Other).size() <= nPickers) return false;
                ::EnumThreadWindows(m_gui->ThreadId(), &FindPicker::Visit, reinterpret_cast<LPARAM>(&picker));
                return picker.hFound != nullptr;
            },
            10000));
        EXPECT_EQ(Shown(ShownKind::Other).back().caption, kPickerCaption);
        HWND hList = ::GetDlgItem(picker.hFound, IDC_RESTORE_COPIES);
        std::vector<std::wstring> lines;
        const int nCount = static_cast<int>(::SendMessageW(hList, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < nCount; ++i) {
            wchar_t szLine[512] = {};
            ::SendMessageW(hList, LB_GETTEXT, i, reinterpret_cast<LPARAM>(szLine));
            lines.push_back(szLine);
        }
        EXPECT_EQ(lines, expectedLines);
        // OK waits for a pick.
        EXPECT_FALSE(IsEnabled(::GetDlgItem(picker.hFound, IDOK)));
        ClickItem(hList, 0);
        EXPECT_TRUE(IsEnabled(::GetDlgItem(picker.hFound, IDOK)));
        ::PostMessageW(::GetDlgItem(picker.hFound, IDOK), BM_CLICK, 0, 0);
    }
    std::vector<ShownDialog> Shown(ShownKind kind)
    {
        std::vector<ShownDialog> shown;
        for (const ShownDialog& box : m_gui->Answerer().Shown()) {
            if (box.kind == kind) shown.push_back(box);
        }
        return shown;
    }
    // The message box shown as the nth (from 0), once it has come up.
    ShownDialog Box(size_t n)
    {
        EXPECT_TRUE(WaitUntil([&] { return Shown(ShownKind::MessageBox).size() > n; }, 120000))
            << "box " << n << ": the dialog shows " << Utf8Of(Text(IDC_BACKUP_PROGRESS)) << "; shown: " << ShownList();
        const std::vector<ShownDialog> shown = Shown(ShownKind::MessageBox);
        return n < shown.size() ? shown[n] : ShownDialog();
    }
    std::string ShownList()
    {
        std::string list;
        for (const ShownDialog& shown : m_gui->Answerer().Shown()) list += Utf8Of(Describe(shown)) + " | ";
        return list;
    }
    void ExpectBox(const ShownDialog& box, const std::wstring& text, UINT icon, size_t nButtons)
    {
        EXPECT_EQ(static_cast<int>(box.kind), static_cast<int>(ShownKind::MessageBox)) << Utf8Of(Describe(box));
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.caption, L"depotwarden");
        EXPECT_EQ(box.icon, icon);
        EXPECT_EQ(box.owner, m_hDlg.load());
        EXPECT_EQ(box.buttons.size(), nButtons);
    }
    // The question's text up to the place where the moved-aside folder is named.
    std::wstring QuestionHead(const std::wstring& name, long nRevision, bool bRunning)
    {
        CString strHead;
        strHead.Format(msg::kRestoreQuestion, name.c_str(), m_destination.c_str(), nRevision);
        return strHead.Str() + L"\r\n\r\n" + (bRunning ? msg::kRestoreServerStops : msg::kRestoreServerStopped) +
               L"\r\n\r\n" + Format(msg::kRestoreMovesAside, L"");
    }
};

// The server runs in the Normal run mode; the repository is backed up with
// "Back up now", gets a revision more, and then a revision file is damaged.
// No to the question changes nothing; Yes stops the server, moves the
// damaged repository aside where the question said, puts the copy back and
// starts the server, which serves the backed-up revision.
TEST_F(RestoreDialogTest, ARestoreWithTheRealServerRunning)
{
    std::string output;
    ASSERT_TRUE(MakeRepository(m_root + L"\\project", 3, output)) << output;
    const unsigned nPort = servertest::FreeLoopbackPort();
    ServerSettings settings;
    settings.strExecutable = RealServerExe().c_str();
    settings.strRepositoryRoot = m_root.c_str();
    settings.strPort = std::to_wstring(nPort).c_str();
    std::unique_ptr<CRealServerControl> server;
    m_before = [&] {
        server.reset(new CRealServerControl(settings));
        m_pServer = server.get();
        server->StartServer([](const CServerResult&) {});
    };
    m_after = [&] {
        // Destroying the controller on this thread as it ends faults under
        // Wine; the ended server's controller is left to the program's end.
        server->End();
        server.release();
    };
    Open();
    ASSERT_TRUE(WaitUntil([&] { return !ReadGreeting(nPort, 1000).empty(); }, 30000)) << "the server does not greet";

    // No backup folder, then one without copies: nothing to restore.
    EXPECT_FALSE(IsEnabled(Item(IDC_BACKUP_RESTORE)));
    Type(IDC_BACKUP_DESTINATION, m_destination);
    EXPECT_FALSE(IsEnabled(Item(IDC_BACKUP_RESTORE)));
    ::PostMessageW(Item(IDC_BACKUP_NOW), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return Text(IDC_BACKUP_PROGRESS) == msg::kBackupFinished; }, 120000))
        << Utf8Of(Text(IDC_BACKUP_PROGRESS));
    EXPECT_TRUE(IsEnabled(Item(IDC_BACKUP_RESTORE)));

    const std::wstring repository = m_root + L"\\project";
    const LinuxCommandResult commit = RunLinuxCommand(
        "svn mkdir -q -m late " + ShellQuote("file://" + UnixPathOf(repository) + "/late"), 60000);
    ASSERT_EQ(commit.exitCode, 0) << commit.out << commit.err;
    DamageRevision(repository, 2);

    // No: the server still serves the damaged one, nothing is moved.
    PickCopy({L"project (revision 3)"}, {Answer::Press(IDNO)});
    const ShownDialog question = Box(0);
    const std::wstring head = QuestionHead(L"project", 3, true);
    EXPECT_EQ(question.text.substr(0, head.size()), head);
    ExpectBox(question, question.text, MB_ICONQUESTION, 2);
    EXPECT_EQ(question.nDefaultButton, IDNO);
    m_gui->Flush();
    EXPECT_EQ(server->m_nStops, 0);
    EXPECT_TRUE(FoldersStartingWith(m_root, L"project.damaged-").empty());
    EXPECT_EQ(ReadYoungestRevision(repository.c_str()), 4);

    // Yes.
    PickCopy({L"project (revision 3)"}, {Answer::Press(IDYES), Answer::Press(IDOK)});
    const ShownDialog again = Box(1);
    ASSERT_EQ(again.text.substr(0, head.size()), head);
    const std::wstring aside = again.text.substr(head.size());
    EXPECT_EQ(aside.substr(0, repository.size() + 9), repository + L".damaged-") << Utf8Of(aside);
    const ShownDialog end = Box(2);
    CString strExpected;
    strExpected.Format(msg::kRestoreSucceeded, L"project", 3L);
    ExpectBox(end,
              strExpected.Str() + L"\r\n\r\n" + Format(msg::kRestoreMovedAside, aside) + L"\r\n\r\n" +
                  msg::kRestoreServerStarted,
              MB_ICONINFORMATION, 1);
    EXPECT_EQ(Text(IDC_BACKUP_PROGRESS), msg::kRestoreFinished);
    EXPECT_TRUE(IsEnabled(Item(IDC_BACKUP_RESTORE)));
    EXPECT_TRUE(IsEnabled(Item(IDC_BACKUP_NOW)));
    EXPECT_EQ(server->m_nStops, 1);
    EXPECT_EQ(server->m_nStarts, 2);

    // The damaged one sits where the box said, as it was.
    EXPECT_EQ(FoldersStartingWith(m_root, L"project.damaged-"), std::vector<std::wstring>{aside});
    EXPECT_EQ(ReadYoungestRevision(aside.c_str()), 4);
    // The server runs again and serves revision 3 to the real client.
    bool bRunning = false;
    m_gui->Invoke([&] { bRunning = server->IsServerRunning(); });
    EXPECT_TRUE(bRunning);
    const LinuxCommandResult info = RunLinuxCommand(
        "svn info --non-interactive --show-item revision svn://127.0.0.1:" + std::to_string(nPort) + "/project",
        60000);
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.out, "3\n");
    EXPECT_EQ(m_gui->Answerer().UnexpectedCount(), 0u);
}

// The other ends of a restore, with a server control that holds each stop
// and start until the test ends it. While the server stops, the dialog
// starts nothing else and does not close. Columns: the server runs; the
// stop's and the start's failure (empty: they succeed); the copy is
// damaged; then what the end box says: its icon, its text's head and tail
// ("{aside}" stands for the folder the repository was moved to; a head of
// "" means the restore's success line), and the stops and starts asked for.
TEST_F(RestoreDialogTest, EveryEndIsToldWithWhereTheRepositoryIsAndWhatTheServerDid)
{
    struct Case {
        const char* name;
        bool bRunning;
        const wchar_t* pszStopFailure;
        const wchar_t* pszStartFailure;
        bool bDamagedCopy;
        UINT icon;
        std::wstring head;
        std::wstring tail;
        int nStops;
        int nStarts;
    };
    const std::wstring stopped = std::wstring(msg::kRestoreNotStopped) + L"\r\n\r\nThe service did not stop.";
    const std::wstring aside = Format(msg::kRestoreMovedAside, L"{aside}");
    const Case cases[] = {
        {"the server does not stop", true, L"The service did not stop.", L"", false, MB_ICONEXCLAMATION, stopped, L"",
         1, 0},
        {"the server does not start", true, L"", L"The port is in use.", false, MB_ICONINFORMATION, L"",
         aside + L"\r\n\r\n" + msg::kRestoreServerNotStarted + L"\r\nThe port is in use.", 1, 1},
        {"the server did not run", false, L"", L"", false, MB_ICONINFORMATION, L"", aside, 0, 0},
        {"the copy fails its check", true, L"", L"", true, MB_ICONEXCLAMATION,
         L"The repository \"project\" was not restored: The restored repository failed its check: ",
         aside + L"\r\n\r\n" + msg::kRestoreServerStarted, 1, 1},
    };
    const std::wstring dir = m_dir;
    int nCase = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_root = dir + L"\\root" + std::to_wstring(nCase);
        m_destination = dir + L"\\copies" + std::to_wstring(nCase);
        ++nCase;
        ASSERT_TRUE(::CreateDirectoryW(m_root.c_str(), nullptr));
        const std::wstring repository = m_root + L"\\project";
        std::string output;
        ASSERT_TRUE(MakeRepository(repository, 2, output)) << output;
        ASSERT_TRUE(::CreateDirectoryW(m_destination.c_str(), nullptr));
        const LinuxCommandResult copy =
            RunLinuxCommand("svnadmin hotcopy " + ShellQuote(UnixPathOf(repository)) + " " +
                                ShellQuote(UnixPathOf(m_destination + L"\\project")),
                            60000);
        ASSERT_EQ(copy.exitCode, 0) << copy.err;
        if (c.bDamagedCopy) DamageRevision(m_destination + L"\\project", 2);

        CHeldServerControl server;
        server.m_bRunning = c.bRunning;
        server.m_stopFailure = c.pszStopFailure;
        server.m_startFailure = c.pszStartFailure;
        m_pServer = &server;
        Open();
        Type(IDC_BACKUP_DESTINATION, m_destination);
        PickCopy({L"project (revision 2)"}, {Answer::Press(IDYES), Answer::Press(IDOK)});
        const std::wstring head = QuestionHead(L"project", 2, c.bRunning);
        const ShownDialog question = Box(0);
        EXPECT_EQ(question.text.substr(0, head.size()), head);
        const std::wstring movedTo = question.text.substr(std::min(head.size(), question.text.size()));
        auto held = [&] {
            bool bHolds = false;
            m_gui->Invoke([&] { bHolds = server.Holds(); });
            return bHolds;
        };
        if (c.nStops > 0) {
            ASSERT_TRUE(WaitUntil(held, 10000));
            EXPECT_EQ(Text(IDC_BACKUP_PROGRESS), msg::kRestoreStopping);
            EXPECT_FALSE(IsEnabled(Item(IDC_BACKUP_RESTORE)));
            EXPECT_FALSE(IsEnabled(Item(IDC_BACKUP_NOW)));
            ::PostMessageW(m_hDlg, WM_COMMAND, IDCANCEL, 0);
            m_gui->Flush();
            EXPECT_TRUE(::IsWindowVisible(m_hDlg)) << "the dialog closed during the restore";
            m_gui->Invoke([&] { server.Finish(); });
        }
        if (c.nStarts > 0) {
            ASSERT_TRUE(WaitUntil(held, 120000)) << Utf8Of(Text(IDC_BACKUP_PROGRESS));
            EXPECT_EQ(Text(IDC_BACKUP_PROGRESS), msg::kRestoreStarting);
            m_gui->Invoke([&] { server.Finish(); });
        }
        const ShownDialog end = Box(1);
        CString strSucceeded;
        strSucceeded.Format(msg::kRestoreSucceeded, L"project", 2L);
        std::wstring expectedHead = c.head.empty() ? strSucceeded.Str() + L"\r\n\r\n" : c.head;
        std::wstring expectedTail = c.tail;
        const size_t at = expectedTail.find(L"{aside}");
        if (at != std::wstring::npos) expectedTail.replace(at, 7, movedTo);
        ExpectBox(end, end.text, c.icon, 1);
        EXPECT_EQ(end.text.substr(0, expectedHead.size()), expectedHead) << Utf8Of(end.text);
        EXPECT_GE(end.text.size(), expectedTail.size());
        EXPECT_EQ(end.text.substr(end.text.size() - std::min(end.text.size(), expectedTail.size())), expectedTail)
            << Utf8Of(end.text);
        EXPECT_EQ(server.m_nStops, c.nStops);
        EXPECT_EQ(server.m_nStarts, c.nStarts);
        // Where the box says the repository went, it is; a restore that did
        // not begin left it in place.
        const std::vector<std::wstring> asides = FoldersStartingWith(m_root, L"project.damaged-");
        if (c.tail.empty()) {
            EXPECT_TRUE(asides.empty());
            EXPECT_EQ(ReadYoungestRevision(repository.c_str()), 2);
        } else {
            EXPECT_EQ(asides, std::vector<std::wstring>{movedTo});
        }
        EXPECT_TRUE(IsEnabled(Item(IDC_BACKUP_RESTORE)));
        Press(IDCANCEL);
        m_pServer = nullptr;
    }
}
