// Running the server day to day: the tray menu's "Copy address" and "Open
// log", the balloon that says after a start who may commit, and the reason
// from the service's log when the service stops by itself.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "MessageFormat.h"
#include "Services.h"
#include "UnixPath.h"
#include "WatchFixture.h"
#include "dialog/Messages.h"
#include "resource.h"
#include "log/ServerLogLocation.h"

using namespace testsupport;

namespace {

std::wstring ClipboardText()
{
    std::wstring text;
    for (int nTry = 0; nTry < 50 && !::OpenClipboard(nullptr); ++nTry) ::Sleep(20);
    if (HANDLE hData = ::GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const wchar_t*>(::GlobalLock(hData))) {
            text = p;
            ::GlobalUnlock(hData);
        }
    }
    ::CloseClipboard();
    return text;
}

void PutOnClipboard(const std::wstring& text)
{
    ASSERT_TRUE(::OpenClipboard(nullptr));
    ::EmptyClipboard();
    HGLOBAL h = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    memcpy(::GlobalLock(h), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    ::GlobalUnlock(h);
    ::SetClipboardData(CF_UNICODETEXT, h);
    ::CloseClipboard();
}

// This computer's name as clients reach it: its DNS name, lower case.
std::wstring ComputerName()
{
    wchar_t name[256] = {};
    DWORD cch = 256;
    if (!::GetComputerNameExW(ComputerNameDnsFullyQualified, name, &cch) || name[0] == 0) {
        cch = 256;
        ::GetComputerNameExW(ComputerNameDnsHostname, name, &cch);
    }
    std::wstring text = name;
    for (wchar_t& ch : text) ch = static_cast<wchar_t>(::towlower(ch));
    return text;
}

void WriteFile(const std::wstring& path, const std::string& text)
{
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD dwWritten = 0;
    ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &dwWritten, nullptr);
    ::CloseHandle(h);
}

std::string ReadFileText(const std::wstring& path)
{
    std::string text;
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return text;
    char buffer[4096];
    DWORD dwRead = 0;
    while (::ReadFile(h, buffer, sizeof(buffer), &dwRead, nullptr) && dwRead > 0) text.append(buffer, dwRead);
    ::CloseHandle(h);
    return text;
}

struct WindowSearch {
    std::wstring part;
    HWND hFound;
};

BOOL CALLBACK FindTitled(HWND hWnd, LPARAM lParam)
{
    auto* pSearch = reinterpret_cast<WindowSearch*>(lParam);
    wchar_t title[512] = {};
    ::GetWindowTextW(hWnd, title, 512);
    if (::IsWindowVisible(hWnd) && std::wstring(title).find(pSearch->part) != std::wstring::npos) {
        pSearch->hFound = hWnd;
        return FALSE;
    }
    return TRUE;
}

// A visible top-level window of any program whose title holds the text.
HWND WindowTitled(const std::wstring& part)
{
    WindowSearch search = {part, nullptr};
    ::EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

}  // namespace

class ServerOperationTest : public ServerWatchTest {
protected:
    // The address is copied once the search of the root has ended.
    void CopyAddress()
    {
        ::SendMessageW(Dlg(), WM_COMMAND, ID_TRAY_COPYADDRESS, 0);
        EXPECT_TRUE(WaitUntil([this] { return !Surveying(); }, 10000)) << "the root's search did not end";
        m_gui.Flush();
    }
    bool Surveying()
    {
        bool bSurveying = false;
        OnGui([&](TestDepotwardenDlg& dlg) { bSurveying = dlg.IsSurveyingRoot(); });
        return bSurveying;
    }

    void ExpectAccessBalloon(const std::wstring& text)
    {
        NOTIFYICONDATAW nid = TrayRecord();
        if (text.empty()) {
            EXPECT_NE(std::wstring(nid.szInfoTitle), msg::kAccessTitle) << DescribeBalloon(nid);
        } else {
            EXPECT_EQ(std::wstring(nid.szInfoTitle), msg::kAccessTitle) << DescribeBalloon(nid);
            EXPECT_EQ(std::wstring(nid.szInfo), text) << DescribeBalloon(nid);
            EXPECT_EQ(nid.dwInfoFlags, static_cast<DWORD>(NIIF_WARNING));
        }
    }
};

// The address for clients: this computer's name, the port when it is not
// Subversion's own, and the repository when the root holds exactly one.
TEST_F(ServerOperationTest, CopyAddressPutsTheClientsAddressOnTheClipboard)
{
    RepositoryRoot several({"alpha", "beta"});
    RepositoryRoot nested({"team/project"});
    RepositoryRoot nestedSeveral({"team/project", "team/tools", "other/a/b/c"});
    const std::wstring host = ComputerName();
    ASSERT_FALSE(host.empty());
    struct Row {
        const char* name;
        std::wstring root;
        std::wstring port;
        std::wstring expected;
    };
    const Row rows[] = {
        {"one repository, default port", Repos().Path(), L"", L"svn://" + host + L"/repo"},
        {"one repository, port 3690", Repos().Path(), L"3690", L"svn://" + host + L"/repo"},
        {"one repository, another port", Repos().Path(), L"3691", L"svn://" + host + L":3691/repo"},
        {"several repositories", several.Path(), L"3692", L"svn://" + host + L":3692/"},
        {"one repository two levels down", nested.Path(), L"3693", L"svn://" + host + L":3693/team/project"},
        {"several at different depths", nestedSeveral.Path(), L"", L"svn://" + host + L"/"},
    };
    StartDialog();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Type(IDC_REPOSITORY, row.root);
        Type(IDC_PORT, row.port);
        ClearBoxes();
        PutOnClipboard(L"before");
        CopyAddress();
        EXPECT_EQ(ClipboardText(), row.expected);
        ExpectBoxes({});
    }
}

// "Open log" shows the log of the run mode in force in a text viewer; before
// the server has written one it says so.
TEST_F(ServerOperationTest, OpenLogShowsTheServersLog)
{
    const std::wstring log = ServerLogPath(ServerLogNormal).GetString();
    ::DeleteFileW(log.c_str());
    StoreServerSettings();
    StartDialog();
    ClearBoxes();
    ::SendMessageW(Dlg(), WM_COMMAND, ID_TRAY_OPENLOG, 0);
    ExpectBoxes({ExpectedBox::Message(Fmt(msg::kNoLogYet, log.c_str()), L"depotwarden")});

    // A start writes the log; the client's listing is in it.
    Click(IDC_START);
    ASSERT_TRUE(SvnList(Port(), "repo"));
    Click(IDC_STOP);
    ASSERT_NE(::GetFileAttributesW(log.c_str()), INVALID_FILE_ATTRIBUTES) << "the server wrote no log";
    ClearBoxes();
    ::SendMessageW(Dlg(), WM_COMMAND, ID_TRAY_OPENLOG, 0);
    HWND hViewer = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return (hViewer = WindowTitled(L"svnserve.log")) != nullptr; }, 20000))
        << "no viewer shows the log";
    if (hViewer != nullptr) ::PostMessageW(hViewer, WM_CLOSE, 0, 0);
    ExpectBoxes({});
}

// After a start, a balloon says who may commit to the root's repositories:
// anyone when anonymous users may write, nobody when writing needs a login
// that no password file provides; nothing for a repository with logins.
TEST_F(ServerOperationTest, AStartSaysWhoMayCommit)
{
    const std::wstring conf = Repos().Path() + L"\\repo\\conf";
    struct Row {
        const char* name;
        std::string svnserveConf;
        std::wstring balloon;
    };
    const Row rows[] = {
        {"anonymous users may write", "[general]\nanon-access = write\n",
         L"Anyone who reaches this computer can commit to repo."},
        {"the defaults", "# nothing set\n",
         L"Nobody can commit to repo: svnserve.conf requires a login for writing but names no password-db."},
        {"logins from a password file", "[general]\nanon-access = none\nauth-access = write\npassword-db = passwd\n",
         L""},
        // What cannot be read as svnserve reads it is not guessed at.
        {"not a configuration file", "\x01\x02 = [[[\n", L""},
    };
    StoreServerSettings();
    StartDialog();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile(conf + L"\\svnserve.conf", row.svnserveConf);
        WriteFile(conf + L"\\passwd", "[users]\nalice = secret\n");
        OnGui([](TestDepotwardenDlg& dlg) { dlg.ClearBalloon(); });
        Click(IDC_START);
        ASSERT_EQ(TrayTip(), NormalRunningTip());
        ExpectAccessBalloon(row.balloon);
        Click(IDC_STOP);
    }
    // The files are read, never changed.
    EXPECT_EQ(ReadFileText(conf + L"\\svnserve.conf"), rows[3].svnserveConf);
}

// A service that stops by itself: the balloon quotes the errors its log holds
// from the present run (without any, it gives the codes: WatchTests).
TEST_F(ServerOperationTest, AServiceThatStopsBySaysWhyFromItsLog)
{
    StartDialogWithService();
    Click(IDC_START);
    ASSERT_EQ(TrayTip(), ServiceRunningTip());
    // A client asks for a repository that is not there: the log has an error.
    EXPECT_FALSE(SvnList(Port(), "nothere"));
    ASSERT_TRUE(StopTestService());
    ASSERT_TRUE(WaitForStopped(true, kNotifiedWithinMs));
    NOTIFYICONDATAW nid = TrayRecord();
    EXPECT_EQ(std::wstring(nid.szInfoTitle), msg::kBalloonTitle) << DescribeBalloon(nid);
    const std::wstring text = nid.szInfo;
    EXPECT_EQ(text.find(msg::kBalloonServiceEndedLog), 0u) << DescribeBalloon(nid);
    EXPECT_NE(text.find(L"nothere"), std::wstring::npos) << DescribeBalloon(nid);
}
