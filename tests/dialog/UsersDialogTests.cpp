// "Users and access..." of the tray menu, driven as a person does: the
// dialog and its password dialog get real window messages, the boxes are
// answered with their text checked, and the server (the stand-in hosting
// Debian's svnserve) keeps running while the real svn client tries each
// change.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdio>
#include <iostream>

#include "DibPicture.h"
#include "HandleSecurityStore.h"
#include "MessageFormat.h"
#include "ServerControlFixture.h"
#include "TestEnvironment.h"
#include "UnixPath.h"
#include "WindowActions.h"
#include "LinuxCommand.h"
#include "dialog/Messages.h"
#include "usersdialog/UserPasswordDlg.h"
#include "usersdialog/UsersMessages.h"
#include "resource.h"
#include "access/AccessFilesGrant.h"
#include "access/AtomicFile.h"
#include "access/RootAccess.h"
#include "access/SvnserveConfEditor.h"
#include "access/UserNameRules.h"

using namespace testsupport;

namespace {

struct WindowSearch {
    const wchar_t* pszCaption;
    HWND hFound;
};

BOOL CALLBACK FindCaptioned(HWND hWnd, LPARAM lParam)
{
    auto* pSearch = reinterpret_cast<WindowSearch*>(lParam);
    if (::IsWindowVisible(hWnd) && ClassName(hWnd) == L"#32770" && WindowText(hWnd) == pSearch->pszCaption) {
        pSearch->hFound = hWnd;
        return FALSE;
    }
    return TRUE;
}

// 0 when the real client's commit (a new folder) or listing succeeded.
int Svn(unsigned nPort, const std::string& repository, const std::string& user, const std::string& password,
        const std::string& folder, std::string* pErr = nullptr)
{
    std::string line = "svn --non-interactive --no-auth-cache ";
    if (!user.empty()) line += "--username " + ShellQuote(user) + " --password " + ShellQuote(password) + " ";
    const std::string url = "svn://127.0.0.1:" + std::to_string(nPort) + "/" + repository;
    line += folder.empty() ? "ls " + ShellQuote(url) : "mkdir -m m " + ShellQuote(url + "/" + folder);
    const LinuxCommandResult result = RunLinuxCommand(line, 30000);
    if (pErr) *pErr = result.err;
    return result.exitCode;
}

// A question of the program: Yes and No, with the question mark.
void ExpectQuestion(const ShownDialog& shown, const std::wstring& text, HWND hOwner)
{
    EXPECT_EQ(static_cast<int>(shown.kind), static_cast<int>(ShownKind::MessageBox)) << Describe(shown).c_str();
    EXPECT_EQ(text, shown.text);
    EXPECT_EQ(L"depotwarden", shown.caption);
    EXPECT_EQ(static_cast<UINT>(MB_ICONQUESTION), shown.icon);
    EXPECT_EQ(hOwner, shown.owner);
    EXPECT_EQ((std::vector<std::wstring>{L"&Yes", L"&No"}), shown.buttons);
}

// With DEPOTWARDEN_SCREENSHOT set to a Windows path, the window as the
// screen shows it goes there as a PPM picture (for the README's picture).
void SaveScreenshotIfAsked(HWND hWnd)
{
    wchar_t szPath[MAX_PATH] = {};
    if (!::GetEnvironmentVariableW(L"DEPOTWARDEN_SCREENSHOT", szPath, MAX_PATH)) return;
    RECT rc = {};
    ::GetWindowRect(hWnd, &rc);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    DibPicture picture(w, h);
    HDC hScreen = ::GetDC(nullptr);
    ::BitBlt(picture.DC(), 0, 0, w, h, hScreen, rc.left, rc.top, SRCCOPY);
    ::ReleaseDC(nullptr, hScreen);
    std::string data = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (DWORD pixel : picture.Pixels()) {
        data += static_cast<char>((pixel >> 16) & 0xFF);
        data += static_cast<char>((pixel >> 8) & 0xFF);
        data += static_cast<char>(pixel & 0xFF);
    }
    HANDLE hFile = ::CreateFileW(szPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD dw = 0;
    ::WriteFile(hFile, data.data(), static_cast<DWORD>(data.size()), &dw, nullptr);
    ::CloseHandle(hFile);
}

// The last step of each write, refused as Windows refuses a user without
// rights in the access folder, until an administrator's grant has given the
// folder its rights (as the handle seam keeps them).
class DeniedUntilGranted : public IFileReplace {
public:
    DeniedUntilGranted(const HandleSecurityStore& store, const std::wstring& folder) : m_store(store), m_folder(folder)
    {
        SetFileReplace(this);
    }
    ~DeniedUntilGranted() override { SetFileReplace(nullptr); }
    DWORD Replace(const CString& strTemporary, const CString& strTarget) override
    {
        if (!m_store.Written(m_folder)) {
            ++m_nDenied;
            return ERROR_ACCESS_DENIED;
        }
        return ::MoveFileExW(strTemporary, strTarget, MOVEFILE_REPLACE_EXISTING) ? ERROR_SUCCESS : ::GetLastError();
    }
    int Denied() const { return m_nDenied; }

private:
    const HandleSecurityStore& m_store;
    std::wstring m_folder;
    std::atomic<int> m_nDenied{0};
};

}  // namespace

class UsersDialogTest : public ServerControlTest {
protected:
    void SetUp() override
    {
        ServerControlTest::SetUp();
        m_dir = testenv::MakeTempDir(L"dw-users");
        ASSERT_FALSE(m_dir.empty());
        m_root = m_dir + L"\\root";
    }
    void TearDown() override
    {
        ServerControlTest::TearDown();
        if (!m_dir.empty()) testenv::RemoveTree(m_dir);
    }

    size_t ShownWithCaption(const wchar_t* pszCaption)
    {
        size_t n = 0;
        for (const ShownDialog& shown : Shown()) n += shown.caption == pszCaption ? 1 : 0;
        return n;
    }
    // Runs open (which shows a dialog that the answerer leaves open) and
    // returns the dialog once the answerer has seen it, so that its answer
    // is taken before the test acts on the dialog.
    HWND OpenDialog(const wchar_t* pszCaption, const std::function<void()>& open)
    {
        const size_t nBefore = ShownWithCaption(pszCaption);
        Expect(Answer::LeaveOpen());
        open();
        WindowSearch search = {pszCaption, nullptr};
        WaitUntil(
            [&] {
                if (ShownWithCaption(pszCaption) <= nBefore) return false;
                ::EnumThreadWindows(m_gui.ThreadId(), &FindCaptioned, reinterpret_cast<LPARAM>(&search));
                return search.hFound != nullptr;
            },
            10000);
        return search.hFound;
    }
    // Opens the dialog from the tray menu; it is left open for the test.
    HWND OpenUsers()
    {
        return OpenDialog(L"Users and access", [&] { ::PostMessageW(Dlg(), WM_COMMAND, ID_TRAY_USERS, 0); });
    }
    static void Press(HWND hDlg, int nID)
    {
        ::PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(nID, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(hDlg, nID)));
    }
    static void SetText(HWND hDlg, int nID, const std::wstring& text)
    {
        ::SendMessageW(::GetDlgItem(hDlg, nID), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    static std::wstring TextOf(HWND hDlg, int nID) { return WindowText(::GetDlgItem(hDlg, nID)); }
    bool WaitForBoxes(size_t nCount) { return WaitUntil([&] { return Shown().size() >= nCount; }, 20000); }

    // Add... with a name and a password typed twice; OK. The password dialog
    // must close (the name was taken) unless bRefused.
    void AddUser(HWND hUsers, const std::wstring& name, const std::wstring& password, const std::wstring& again)
    {
        HWND hAdd = OpenDialog(L"Add user", [&] { Press(hUsers, IDC_USERS_ADD); });
        ASSERT_NE(nullptr, hAdd);
        SetText(hAdd, IDC_PASSWORD_NAME, name);
        SetText(hAdd, IDC_PASSWORD_FIRST, password);
        SetText(hAdd, IDC_PASSWORD_SECOND, again);
        Press(hAdd, IDOK);
        m_gui.Flush();
    }
    void SelectRepository(HWND hUsers, int nIndex)
    {
        ::SendDlgItemMessageW(hUsers, IDC_USERS_REPOS, LB_SETCURSEL, static_cast<WPARAM>(nIndex), 0);
        ::SendMessageW(hUsers, WM_COMMAND, MAKEWPARAM(IDC_USERS_REPOS, LBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(::GetDlgItem(hUsers, IDC_USERS_REPOS)));
    }
    void SelectRule(HWND hUsers, int nRule)
    {
        ::SendDlgItemMessageW(hUsers, IDC_USERS_RULE, CB_SETCURSEL, static_cast<WPARAM>(nRule), 0);
        ::SendMessageW(hUsers, WM_COMMAND, MAKEWPARAM(IDC_USERS_RULE, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(::GetDlgItem(hUsers, IDC_USERS_RULE)));
    }
    bool Save(HWND hUsers)
    {
        Press(hUsers, IDOK);
        return WaitUntil([&] { return TextOf(hUsers, IDC_USERS_STATUS) == msg::kSaved; }, 30000);
    }

    void FromTheTrayToAColleaguesCommit(bool bService);

    std::wstring m_dir;
    std::wstring m_root;
};

// From a new root to a colleague's commit: the user added in the dialog
// commits, a wrong password and an anonymous commit are refused, anonymous
// reading follows the box, a read-only repository refuses the commit, and a
// removed user is refused at the next one; non-ASCII names and passwords
// work. The server runs throughout.
void UsersDialogTest::FromTheTrayToAColleaguesCommit(bool bService)
{
    ASSERT_TRUE(MakeRepository(m_root, "project"));
    ASSERT_TRUE(MakeRepository(m_root, "tools"));
    StartDialogWith(m_root, PortText());
    if (bService) SwitchToServiceChoosingStandin();
    Click(IDC_START);
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    ClearBoxes();

    HWND hUsers = OpenUsers();
    ASSERT_NE(nullptr, hUsers);
    EXPECT_EQ(Fmt(msg::kUsersRoot, m_root.c_str()), TextOf(hUsers, IDC_USERS_ROOT));
    EXPECT_NE(std::wstring::npos, TextOf(hUsers, IDC_USERS_NOTE).find(L"Only Administrators, SYSTEM"));
    // What each repository has today comes first.
    EXPECT_EQ(2, ::SendDlgItemMessageW(hUsers, IDC_USERS_REPOS, LB_GETCOUNT, 0, 0));
    EXPECT_EQ(0u, TextOf(hUsers, IDC_USERS_TODAY).find(L"Today: anonymous: read; logged in: write; no password file"))
        << Utf8Of(TextOf(hUsers, IDC_USERS_TODAY));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(hUsers, IDC_USERS_TAKEOVER)));

    const std::wstring jorg = L"J\u00f6rg", jorgPassword = L"p\u00e4ss w\u00f6rd";
    AddUser(hUsers, L"alice", L"secret", L"secret");
    AddUser(hUsers, jorg, jorgPassword, jorgPassword);
    EXPECT_EQ(2, ::SendDlgItemMessageW(hUsers, IDC_USERS_LIST, LB_GETCOUNT, 0, 0));

    // Both repositories taken over, each after its question.
    for (int i = 0; i < 2; ++i) {
        SelectRepository(hUsers, i);
        Expect(Answer::Press(IDYES));
        ClearBoxes();
        Press(hUsers, IDC_USERS_TAKEOVER);
        ASSERT_TRUE(WaitForBoxes(1));
        const ShownDialog shown = Shown()[0];
        EXPECT_EQ(0u, shown.text.find(i == 0 ? L"project uses its own access settings today:" :
                                               L"tools uses its own access settings today:"))
            << Describe(shown).c_str();
        EXPECT_EQ(static_cast<UINT>(MB_ICONQUESTION), shown.icon);
        EXPECT_EQ(hUsers, shown.owner);
        m_gui.Flush();
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(hUsers, IDC_USERS_TAKEOVER)));
    }
    // Anonymous users may read (the default is none).
    EXPECT_FALSE(::SendDlgItemMessageW(hUsers, IDC_USERS_ANONREAD, BM_GETCHECK, 0, 0));
    ::SendDlgItemMessageW(hUsers, IDC_USERS_ANONREAD, BM_CLICK, 0, 0);
    EXPECT_TRUE(::SendDlgItemMessageW(hUsers, IDC_USERS_ANONREAD, BM_GETCHECK, 0, 0));
    ASSERT_TRUE(Save(hUsers));

    const unsigned nPort = Port();
    const std::string jorg8 = Utf8Of(jorg), jorgPassword8 = Utf8Of(jorgPassword);
    std::string err;
    EXPECT_EQ(0, Svn(nPort, "project", "alice", "secret", "a1", &err)) << err;
    EXPECT_EQ(0, Svn(nPort, "tools", jorg8, jorgPassword8, "j1", &err)) << err;
    EXPECT_NE(0, Svn(nPort, "project", "alice", "wrong", "a2", &err));
    EXPECT_NE(0, Svn(nPort, "project", "", "", "anonymous", &err));
    EXPECT_EQ(0, Svn(nPort, "project", "", "", "", &err)) << err;

    // Anonymous reading off again; "tools" read-only for everyone.
    ::SendDlgItemMessageW(hUsers, IDC_USERS_ANONREAD, BM_CLICK, 0, 0);
    SelectRepository(hUsers, 1);
    SelectRule(hUsers, 1);
    ASSERT_TRUE(Save(hUsers));
    EXPECT_NE(0, Svn(nPort, "project", "", "", "", &err));
    EXPECT_NE(0, Svn(nPort, "tools", "alice", "secret", "a3", &err));
    EXPECT_EQ(0, Svn(nPort, "tools", "alice", "secret", "", &err)) << err;

    // Only Jörg may write to "tools".
    SelectRule(hUsers, 2);
    SetText(hUsers, IDC_USERS_WRITERS, jorg);
    ASSERT_TRUE(Save(hUsers));
    if (!bService) {
        OnGui([](TestDepotwardenDlg& dlg) { dlg.ClearBalloon(); });
        ::RedrawWindow(hUsers, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        m_gui.Flush();
        ::Sleep(500);
        SaveScreenshotIfAsked(hUsers);
    }
    EXPECT_EQ(0, Svn(nPort, "tools", jorg8, jorgPassword8, "j2", &err)) << err;
    EXPECT_NE(0, Svn(nPort, "tools", "alice", "secret", "a4", &err));

    // alice removed, after the question.
    ::SendDlgItemMessageW(hUsers, IDC_USERS_LIST, LB_SELECTSTRING, static_cast<WPARAM>(-1),
                          reinterpret_cast<LPARAM>(L"alice"));
    ClearBoxes();
    Expect(Answer::Press(IDYES));
    Press(hUsers, IDC_USERS_REMOVE);
    ASSERT_TRUE(WaitForBoxes(1));
    ExpectQuestion(Shown()[0], Fmt(msg::kRemoveUser, L"alice"), hUsers);
    m_gui.Flush();
    ASSERT_TRUE(Save(hUsers));
    EXPECT_NE(0, Svn(nPort, "project", "alice", "secret", "a5", &err));
    EXPECT_EQ(0, Svn(nPort, "project", jorg8, jorgPassword8, "j3", &err)) << err;

    Press(hUsers, IDCANCEL);
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(hUsers); }, 10000));
    ExpectLayout(CDepotwardenDlg::LayoutRunning);  // the server ran throughout
    EXPECT_EQ(bService, IsServiceMode());
}

TEST_F(UsersDialogTest, FromTheTrayToAColleaguesCommitNormalMode)
{
    FromTheTrayToAColleaguesCommit(false);
}

TEST_F(UsersDialogTest, FromTheTrayToAColleaguesCommitServiceMode)
{
    FromTheTrayToAColleaguesCommit(true);
}

// Each name the files cannot hold gets its reason, and the password
// dialog stays open for correcting it; so do two passwords that differ.
TEST_F(UsersDialogTest, RefusedNamesGetTheirMessage)
{
    ASSERT_TRUE(MakeRepository(m_root, "project"));
    StartDialogWith(m_root, PortText());
    ClearBoxes();
    HWND hUsers = OpenUsers();
    ASSERT_NE(nullptr, hUsers);
    AddUser(hUsers, L"sally", L"pw", L"pw");

    const struct {
        const wchar_t* name;
        const wchar_t* password;
        const wchar_t* again;
    } kCases[] = {
        {L"", L"pw", L"pw"},       {L" sally", L"pw", L"pw"}, {L"sal=ly", L"pw", L"pw"}, {L"sal:ly", L"pw", L"pw"},
        {L"#sally", L"pw", L"pw"}, {L"[sally", L"pw", L"pw"}, {L"@devs", L"pw", L"pw"},  {L"a,b", L"pw", L"pw"},
        {L"sally", L"pw", L"pw"},  {L"bob", L"", L""},        {L"bob", L"pw", L"other"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(Utf8Of(c.name));
        ClearBoxes();
        HWND hAdd = OpenDialog(L"Add user", [&] { Press(hUsers, IDC_USERS_ADD); });
        ASSERT_NE(nullptr, hAdd);
        SetText(hAdd, IDC_PASSWORD_NAME, c.name);
        SetText(hAdd, IDC_PASSWORD_FIRST, c.password);
        SetText(hAdd, IDC_PASSWORD_SECOND, c.again);
        Expect(Answer::Press(IDOK));
        Press(hAdd, IDOK);
        ASSERT_TRUE(WaitForBoxes(2));
        const ShownDialog shown = Shown()[1];
        std::wstring expected;
        if (std::wstring(c.password) != c.again)
            expected = msg::kPasswordsDiffer;
        else if (!CheckUserName(c.name, {L"sally"}).IsEmpty())
            expected = CheckUserName(c.name, {L"sally"}).Str();
        else
            expected = CheckPassword(c.password).Str();
        ExpectMessageBox(shown, expected, msg::kError, 0, hAdd);
        // The box is gone and the dialog stays for correcting.
        EXPECT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(hAdd) != FALSE; }, 10000));
        m_gui.Flush();
        EXPECT_TRUE(::IsWindow(hAdd));
        Press(hAdd, IDCANCEL);
        EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(hAdd); }, 10000));
    }
    EXPECT_EQ(1, ::SendDlgItemMessageW(hUsers, IDC_USERS_LIST, LB_GETCOUNT, 0, 0));
    // Closing with a user not saved asks first; No keeps the dialog.
    ClearBoxes();
    Expect(Answer::Press(IDNO));
    Press(hUsers, IDCANCEL);
    ASSERT_TRUE(WaitForBoxes(1));
    ExpectQuestion(Shown()[0], msg::kDiscardChanges, hUsers);
    m_gui.Flush();
    EXPECT_TRUE(::IsWindow(hUsers));
    Expect(Answer::Press(IDYES));
    Press(hUsers, IDCANCEL);
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(hUsers); }, 10000));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(RootPasswordFile(m_root.c_str())));
}

// A generated password is shown, goes to the clipboard on request, and is
// taken off it again after the delay unless something else was copied.
TEST_F(UsersDialogTest, AGeneratedPasswordLeavesTheClipboard)
{
    ASSERT_TRUE(MakeRepository(m_root, "project"));
    StartDialogWith(m_root, PortText());
    ClearBoxes();
    HWND hUsers = OpenUsers();
    ASSERT_NE(nullptr, hUsers);
    CUserPasswordDlg::s_nClipboardMs = 1500;
    HWND hAdd = OpenDialog(L"Add user", [&] { Press(hUsers, IDC_USERS_ADD); });
    ASSERT_NE(nullptr, hAdd);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(hAdd, IDC_PASSWORD_COPY)));
    Press(hAdd, IDC_PASSWORD_GENERATE);
    m_gui.Flush();
    const std::wstring password = TextOf(hAdd, IDC_PASSWORD_FIRST);
    EXPECT_EQ(20u, password.size());
    EXPECT_EQ(password, TextOf(hAdd, IDC_PASSWORD_SECOND));
    EXPECT_EQ(0, ::SendDlgItemMessageW(hAdd, IDC_PASSWORD_FIRST, EM_GETPASSWORDCHAR, 0, 0)) << "shown";
    ClearBoxes();
    Expect(Answer::Press(IDOK));
    Press(hAdd, IDC_PASSWORD_COPY);
    ASSERT_TRUE(WaitForBoxes(1));
    ExpectMessageBox(Shown()[0], msg::kPasswordCopied, L"depotwarden", MB_ICONASTERISK, hAdd);
    auto clipboardText = [] {
        std::wstring text;
        if (!::OpenClipboard(nullptr)) return std::wstring(L"(busy)");
        if (HANDLE h = ::GetClipboardData(CF_UNICODETEXT)) {
            if (auto* p = static_cast<const wchar_t*>(::GlobalLock(h))) text = p;
            ::GlobalUnlock(h);
        }
        ::CloseClipboard();
        return text;
    };
    EXPECT_EQ(password, clipboardText());
    EXPECT_TRUE(WaitUntil([&] { return clipboardText().empty(); }, 10000)) << "still on the clipboard";
    CUserPasswordDlg::s_nClipboardMs = 60 * 1000;
    SetText(hAdd, IDC_PASSWORD_NAME, L"carol");
    Press(hAdd, IDOK);
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(hAdd); }, 10000));
    EXPECT_EQ(1, ::SendDlgItemMessageW(hUsers, IDC_USERS_LIST, LB_GETCOUNT, 0, 0));
    Expect(Answer::Press(IDYES));
    Press(hUsers, IDCANCEL);
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(hUsers); }, 10000));
}

// The files of 50 repositories are written while the dialog keeps
// answering: every probe during the save is answered (within a second).
TEST_F(UsersDialogTest, StaysResponsiveWhileWritingFiftyRepositories)
{
    std::string names;
    ASSERT_TRUE(MakeRepository(m_root, "r00"));
    std::string root8 = UnixPathOf(m_root);
    std::string script = "cd " + ShellQuote(root8) + " && for i in $(seq 1 49); do cp -r r00 r$(printf %02d $i); done";
    ASSERT_EQ(0, RunLinuxCommand(script, 60000).exitCode);
    {
        // The root's files and the 50 svnserve.conf in use already: the
        // dialog's change of the anonymous rule rewrites every one of them.
        CRootAccess prepared;
        CString strProblem;
        ASSERT_TRUE(prepared.Open(m_root.c_str(), strProblem));
        for (RootRepository& repository : prepared.Repositories()) repository.bTakeOver = true;
        ASSERT_TRUE(prepared.AddUser(L"alice", L"secret", strProblem));
        ASSERT_TRUE(prepared.Save(strProblem));
    }
    StartDialogWith(m_root, PortText());
    ClearBoxes();
    HWND hUsers = OpenUsers();
    ASSERT_NE(nullptr, hUsers);
    ASSERT_EQ(50, ::SendDlgItemMessageW(hUsers, IDC_USERS_REPOS, LB_GETCOUNT, 0, 0));
    ::SendDlgItemMessageW(hUsers, IDC_USERS_ANONREAD, BM_CLICK, 0, 0);
    Press(hUsers, IDOK);
    DWORD dwSlowest = 0;
    int nProbes = 0;
    bool bSawProgress = false;
    while (TextOf(hUsers, IDC_USERS_STATUS) != msg::kSaved && nProbes < 3000) {
        const DWORD dwStart = ::GetTickCount();
        DWORD_PTR result = 0;
        EXPECT_NE(0, ::SendMessageTimeoutW(hUsers, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result));
        dwSlowest = std::max<DWORD>(dwSlowest, ::GetTickCount() - dwStart);
        bSawProgress = bSawProgress || TextOf(hUsers, IDC_USERS_STATUS).find(L"Writing the files") == 0;
        ++nProbes;
        ::Sleep(5);
    }
    EXPECT_EQ(msg::kSaved, TextOf(hUsers, IDC_USERS_STATUS));
    EXPECT_LT(dwSlowest, 1000u);
    std::cout << "  " << nProbes << " probes during the save, slowest " << dwSlowest << " ms, progress shown: "
              << bSawProgress << std::endl;
    for (int i = 0; i < 50; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "r%02d", i);
        FileSnapshot conf;
        ReadFileSnapshot((m_root + L"\\" + WideOfUtf8(name) + L"\\conf\\svnserve.conf").c_str(), conf);
        EXPECT_NE(std::string::npos, conf.text.find("anon-access = read")) << name;
    }
    Press(hUsers, IDCANCEL);
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(hUsers); }, 10000));
}

// The balloon that says nobody can commit leads to the dialog: a click on
// it opens "Users and access", once.
TEST_F(UsersDialogTest, TheNobodyCanCommitBalloonOpensTheDialog)
{
    ASSERT_TRUE(MakeRepository(m_root, "project"));
    StartDialogWith(m_root, PortText());
    Click(IDC_START);
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    ASSERT_TRUE(WaitUntil([&] { return std::wstring(TrayRecord().szInfoTitle) == msg::kAccessTitle; }, 10000))
        << Utf8Of(TrayRecord().szInfoTitle);
    ClearBoxes();
    HWND hUsers = OpenDialog(L"Users and access", [&] { TrayNotify(NIN_BALLOONUSERCLICK); });
    ASSERT_NE(nullptr, hUsers);
    Press(hUsers, IDCANCEL);
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(hUsers); }, 10000));

    // The click is used once; a later one opens nothing.
    ClearBoxes();
    TrayNotify(NIN_BALLOONUSERCLICK);
    m_gui.Flush();
    m_gui.Flush();
    EXPECT_TRUE(Shown().empty()) << Describe(Shown()[0]).c_str();
}

// A root whose files the user may not write (under Program Files, or one
// set up for the service): Save offers an administrator's one-time grant in
// a box that names the root. No, and a declined prompt, write nothing and
// say so; Yes grants the user the folders' rights in the elevated run and
// the dialog's own write then goes through, so the new user commits.
TEST_F(UsersDialogTest, ARootTheUserMayNotWriteIsSavedOnceAnAdministratorAllowsIt)
{
    ASSERT_TRUE(MakeRepository(m_root, "project"));
    const std::wstring folder = RootAccessFolder(m_root.c_str()).Str();
    const std::wstring conf = m_root + L"\\project\\conf\\svnserve.conf";
    FileSnapshot confBefore;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ReadFileSnapshot(conf.c_str(), confBefore));
    HandleSecurityStore rights;
    ScopedHandleSecurity rightsInstalled(rights);
    DeniedUntilGranted denied(rights, folder);

    StartDialogWith(m_root, PortText());
    Click(IDC_START);
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    ClearBoxes();
    HWND hUsers = OpenUsers();
    ASSERT_NE(nullptr, hUsers);
    AddUser(hUsers, L"alice", L"secret", L"secret");
    SelectRepository(hUsers, 0);
    ClearBoxes();
    Expect(Answer::Press(IDYES));
    Press(hUsers, IDC_USERS_TAKEOVER);
    ASSERT_TRUE(WaitForBoxes(1));
    m_gui.Flush();

    const std::wstring offer = Fmt(msg::kAccessFilesNeedAdministrator, m_root.c_str());
    const std::wstring notGranted = Fmt(msg::kAccessFilesNotGranted, m_root.c_str());
    // No in the box; then Yes, but the administrator prompt is declined.
    for (bool bPromptDeclined : {false, true}) {
        SCOPED_TRACE(bPromptDeclined ? "prompt declined" : "box answered No");
        ClearBoxes();
        SetText(hUsers, IDC_USERS_STATUS, L"");
        if (bPromptDeclined) m_elevation.CancelNext();
        Expect(Answer::Press(bPromptDeclined ? IDYES : IDNO));
        Press(hUsers, IDOK);
        ASSERT_TRUE(WaitForBoxes(1));
        ExpectQuestion(Shown()[0], offer, hUsers);
        EXPECT_TRUE(WaitUntil([&] { return TextOf(hUsers, IDC_USERS_STATUS) == notGranted; }, 20000))
            << Utf8Of(TextOf(hUsers, IDC_USERS_STATUS));
        EXPECT_EQ(1u, Shown().size()) << Describe(Shown().back()).c_str();
        EXPECT_EQ(bPromptDeclined ? 1u : 0u, m_elevation.CallCount());
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(RootPasswordFile(m_root.c_str())));
        FileSnapshot confNow;
        ReadFileSnapshot(conf.c_str(), confNow);
        EXPECT_EQ(confBefore.text, confNow.text);
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(hUsers, IDOK)));
    }

    // Yes: the elevated run gives this user the rights, and the save goes on.
    ClearBoxes();
    Expect(Answer::Press(IDYES));
    ASSERT_TRUE(Save(hUsers));
    ASSERT_EQ(1u, Shown().size());
    ExpectQuestion(Shown()[0], offer, hUsers);
    ASSERT_EQ(2u, m_elevation.CallCount());
    const std::wstring parameters = m_elevation.Calls().back().parameters;
    EXPECT_EQ(0u, parameters.find(L"--elevated grant-access-files \"" + m_root + L"\" --reply ")) << Utf8Of(parameters);
    EXPECT_EQ(hUsers, m_elevation.Calls().back().hWndOwner);
    const std::wstring user = CurrentUserSidText();
    EXPECT_EQ(kAccessFolderUserRights, rights.RightsOf(folder, user));
    // (Under Wine the user running the tests owns, and may do, everything
    // already: the grant leaves a DACL alone that gives the rights.)
    EXPECT_EQ(kConfUserRights, rights.ReadBackRightsOf(m_root + L"\\project\\conf", user) & kConfUserRights);
    EXPECT_EQ(kConfUserRights, rights.ReadBackRightsOf(conf, user) & kConfUserRights);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(RootPasswordFile(m_root.c_str())));

    std::string err;
    EXPECT_EQ(0, Svn(Port(), "project", "alice", "secret", "a1", &err)) << err;
    EXPECT_NE(0, Svn(Port(), "project", "", "", "anonymous", &err));

    // Granted once: a later refusal is shown as it is, without a second prompt.
    HandleSecurityStore nothingGranted;
    DeniedUntilGranted stillDenied(nothingGranted, folder);
    AddUser(hUsers, L"bob", L"pw", L"pw");
    ClearBoxes();
    Expect(Answer::Press(IDOK));
    Press(hUsers, IDOK);
    ASSERT_TRUE(WaitForBoxes(1));
    EXPECT_EQ(static_cast<UINT>(MB_ICONEXCLAMATION), Shown()[0].icon);
    EXPECT_NE(std::wstring::npos, Shown()[0].text.find(L"could not be written")) << Describe(Shown()[0]).c_str();
    EXPECT_EQ(2u, m_elevation.CallCount());
    m_gui.Flush();
    Expect(Answer::Press(IDYES));
    Press(hUsers, IDCANCEL);
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(hUsers); }, 10000));
}

// Files the user may not even read (a folder where the password file should
// be is refused as Windows refuses a file without read rights): the offer
// comes before the dialog shows; No says why nothing is shown, and a grant
// that fails says why.
TEST_F(UsersDialogTest, FilesTheUserMayNotReadAreOfferedBeforeTheDialogShows)
{
    ASSERT_TRUE(MakeRepository(m_root, "project"));
    const std::wstring folder = RootAccessFolder(m_root.c_str()).Str();
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(RootPasswordFile(m_root.c_str()), nullptr));
    HandleSecurityStore rights;
    ScopedHandleSecurity rightsInstalled(rights);
    StartDialogWith(m_root, PortText());

    const std::wstring offer = Fmt(msg::kAccessFilesNeedAdministrator, m_root.c_str());
    for (bool bYes : {false, true}) {
        SCOPED_TRACE(bYes ? "Yes" : "No");
        ClearBoxes();
        // The question, the dialog (activated as the question closes; it
        // ends without showing), the answer.
        Expect(Answer::Press(bYes ? IDYES : IDNO));
        Expect(Answer::LeaveOpen());
        Expect(Answer::Press(IDOK));
        ::PostMessageW(Dlg(), WM_COMMAND, ID_TRAY_USERS, 0);
        ASSERT_TRUE(WaitForBoxes(3));
        std::vector<ShownDialog> boxes;
        for (const ShownDialog& shown : Shown())
            if (shown.kind == ShownKind::MessageBox) boxes.push_back(shown);
        ASSERT_EQ(2u, boxes.size()) << Describe(Shown()[0]).c_str();
        const ShownDialog question = boxes[0], answer = boxes[1];
        EXPECT_EQ(offer, question.text);
        EXPECT_EQ(L"depotwarden", question.caption);
        EXPECT_EQ(static_cast<UINT>(MB_ICONQUESTION), question.icon);
        EXPECT_EQ((std::vector<std::wstring>{L"&Yes", L"&No"}), question.buttons);
        EXPECT_EQ(question.owner, answer.owner);
        if (bYes) {
            // The elevated run refuses what is no file, and says so.
            EXPECT_EQ(msg::kError, answer.caption);
            EXPECT_EQ(static_cast<UINT>(MB_ICONEXCLAMATION), answer.icon);
            EXPECT_NE(std::wstring::npos, answer.text.find(RootPasswordFile(m_root.c_str()).Str() + L" is a folder"))
                << Describe(answer).c_str();
        } else {
            ExpectMessageBox(answer, Fmt(msg::kAccessFilesNotOpened, m_root.c_str()), L"depotwarden", MB_ICONASTERISK,
                             question.owner);
        }
        EXPECT_EQ(bYes ? 1u : 0u, m_elevation.CallCount());
        EXPECT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(Dlg()) != FALSE; }, 10000)) << "the dialog has ended";
        m_gui.Flush();
    }
}
