// Users and access in the real program with the real svnserve.exe beside
// it: the dialog of the running program is driven from outside with window
// messages, and the real Linux client commits while the server keeps
// running.
#include <gtest/gtest.h>

#include <functional>

#include "GuiThread.h"
#include "LinuxCommand.h"
#include "RealServer.h"
#include "RealServerFixture.h"
#include "Services.h"
#include "StandinServer.h"
#include "UnixPath.h"
#include "WindowActions.h"
#include "resource.h"

using namespace testsupport;

namespace {

struct Search {
    DWORD dwProcessId;
    const wchar_t* pszCaption;
    HWND hFound;
};

BOOL CALLBACK FindInProcess(HWND hWnd, LPARAM lParam)
{
    auto* pSearch = reinterpret_cast<Search*>(lParam);
    DWORD dwProcessId = 0;
    ::GetWindowThreadProcessId(hWnd, &dwProcessId);
    if (dwProcessId == pSearch->dwProcessId && ::IsWindowVisible(hWnd) && WindowText(hWnd) == pSearch->pszCaption) {
        pSearch->hFound = hWnd;
        return FALSE;
    }
    return TRUE;
}

int Svn(unsigned nPort, const std::string& user, const std::string& password, const std::string& folder)
{
    std::string line = "svn --non-interactive --no-auth-cache ";
    if (!user.empty()) line += "--username " + ShellQuote(user) + " --password " + ShellQuote(password) + " ";
    line += "mkdir -m m " + ShellQuote("svn://127.0.0.1:" + std::to_string(nPort) + "/repo/" + folder);
    return RunLinuxCommand(line, 30000).exitCode;
}

}  // namespace

class UsersAccessEndToEndTest : public RealServerTest {
protected:
    void AUserAddedInTheDialogCommits(bool bService);

    // Runs open and returns the program's window of that caption, once the
    // answerer has seen it and left it open.
    HWND Open(ExternalApp& app, const wchar_t* pszCaption, const std::function<void()>& open)
    {
        const size_t nBefore = app.Boxes().Shown().size();
        app.Boxes().Queue(Answer::LeaveOpen());
        open();
        Search search = {app.ProcessId(), pszCaption, nullptr};
        WaitUntil(
            [&] {
                if (app.Boxes().Shown().size() <= nBefore) return false;
                ::EnumWindows(&FindInProcess, reinterpret_cast<LPARAM>(&search));
                return search.hFound != nullptr;
            },
            15000);
        return search.hFound;
    }
    static void Press(HWND hDlg, int nID)
    {
        ::PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(nID, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(hDlg, nID)));
    }
    static void SetText(HWND hDlg, int nID, const std::wstring& text)
    {
        ::SendMessageW(::GetDlgItem(hDlg, nID), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
};

// From the tray to a colleague's commit, with a name and a password outside
// ASCII; a wrong password and an anonymous commit are refused; the server
// is never restarted.
void UsersAccessEndToEndTest::AUserAddedInTheDialogCommits(bool bService)
{
    TempFolder base;
    RealRepositoryRoot root(base.Path() + L"\\repos");
    ASSERT_TRUE(root.Made()) << root.Output();
    const unsigned nPort = NextTestPort();
    StoreSetting(L"depotwarden", L"RepositoryPath", root.Path());
    StoreSetting(L"depotwarden", L"ListenPort", std::to_wstring(nPort));
    std::unique_ptr<ExternalApp> app = MakeApp();
    StartAndWait(*app);
    if (bService) {
        // The Service mode with the real server beside the program.
        // Under Wine every file belongs to the user who runs the tests, so
        // the creation warns that others may change what the service uses;
        // Yes goes on.
        app->Boxes().Queue(Answer::Press(IDOK));
        app->Boxes().Queue(Answer::Pick(app->ServerPath()));
        app->Boxes().Queue(Answer::Press(IDYES));
        app->Boxes().Queue(Answer::Press(IDOK));
        app->Click(IDC_MODE_SERVICE);
        ASSERT_TRUE(app->Boxes().WaitForShown(4, kStateTimeoutMs));
        ASSERT_TRUE(WaitUntil([] { return ServiceExists(); }, kStateTimeoutMs)) << "no service was created";
    }
    app->Click(IDC_START);
    ASSERT_TRUE(WaitForRunning(*app));
    const std::vector<DWORD> servers = app->ServerProcesses();

    HWND hUsers = Open(*app, L"Users and access", [&] { app->Command(ID_TRAY_USERS); });
    ASSERT_NE(nullptr, hUsers);
    HWND hAdd = Open(*app, L"Add user", [&] { Press(hUsers, IDC_USERS_ADD); });
    ASSERT_NE(nullptr, hAdd);
    SetText(hAdd, IDC_PASSWORD_NAME, L"J\u00f6rg");
    SetText(hAdd, IDC_PASSWORD_FIRST, L"p\u00e4ss");
    SetText(hAdd, IDC_PASSWORD_SECOND, L"p\u00e4ss");
    Press(hAdd, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(hAdd); }, 10000));

    ::SendDlgItemMessageW(hUsers, IDC_USERS_REPOS, LB_SETCURSEL, 0, 0);
    app->Boxes().Queue(Answer::Press(IDYES));
    const size_t nBefore = app->Boxes().Shown().size();
    Press(hUsers, IDC_USERS_TAKEOVER);
    ASSERT_TRUE(app->Boxes().WaitForShown(nBefore + 1, 15000));
    EXPECT_EQ(0u, app->Boxes().Shown().back().text.find(L"repo uses its own access settings today:"));
    Press(hUsers, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return WindowText(::GetDlgItem(hUsers, IDC_USERS_STATUS)).find(L"Saved.") == 0; },
                          30000));

    EXPECT_EQ(0, Svn(nPort, "J\xC3\xB6rg", "p\xC3\xA4ss", "first"));
    EXPECT_NE(0, Svn(nPort, "J\xC3\xB6rg", "wrong", "second"));
    EXPECT_NE(0, Svn(nPort, "", "", "third"));
    EXPECT_EQ(1, YoungestRevision(root.Path() + L"\\repo"));
    EXPECT_EQ(servers, app->ServerProcesses()) << "the server was restarted";

    Press(hUsers, IDCANCEL);
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(hUsers); }, 10000));
    if (bService) {
        app->Click(IDC_STOP);
        ASSERT_TRUE(WaitForStopped(*app));
        app->Click(IDC_MODE_NORMAL);
        EXPECT_TRUE(WaitUntil([] { return !ServiceExists(); }, kStateTimeoutMs)) << "the service stays";
    }
    app->Click(IDC_EXIT);
    ExpectEnds(*app);
}

TEST_F(UsersAccessEndToEndTest, AUserAddedInTheDialogCommitsNormalMode)
{
    AUserAddedInTheDialogCommits(false);
}

TEST_F(UsersAccessEndToEndTest, AUserAddedInTheDialogCommitsServiceMode)
{
    AUserAddedInTheDialogCommits(true);
}
