// A new repository made from the dialog with the real svnadmin.exe, copied
// beside the stand-in svnserve.exe the dialog runs: Start's offer for a root
// that holds none, the name's dialog and its refusals, svnadmin.exe's own
// words when it fails, and the tray menu's "New repository...".
#include <gtest/gtest.h>

#include "MessageFormat.h"
#include "RealServer.h"
#include "ServerControlFixture.h"
#include "Services.h"
#include "TestEnvironment.h"
#include "UnixPath.h"
#include "WindowActions.h"
#include "dialog/Messages.h"
#include "resource.h"
#include "repository/ClientAddress.h"
#include "repository/RepositoryList.h"

using namespace testsupport;

namespace {

bool MakeFile(const std::wstring& path)
{
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

bool FolderIsEmpty(const std::wstring& folder)
{
    WIN32_FIND_DATAW data;
    HANDLE hFind = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE) return true;
    bool bEmpty = true;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") bEmpty = false;
    } while (bEmpty && ::FindNextFileW(hFind, &data));
    ::FindClose(hFind);
    return bEmpty;
}

// The offer of Start: a question owned by the dialog, Yes and No.
void ExpectOffer(const ShownDialog& shown, const std::wstring& root, HWND hOwner)
{
    SCOPED_TRACE("the offer");
    EXPECT_EQ(static_cast<int>(shown.kind), static_cast<int>(ShownKind::MessageBox)) << Describe(shown).c_str();
    EXPECT_EQ(shown.text, Fmt(msg::kNoRepositoryInRoot, root.c_str()));
    EXPECT_EQ(shown.caption, L"depotwarden");
    EXPECT_EQ(shown.icon, static_cast<UINT>(MB_ICONQUESTION));
    EXPECT_EQ(shown.owner, hOwner);
    EXPECT_EQ(shown.buttons, (std::vector<std::wstring>{L"&Yes", L"&No"}));
}

// The name's dialog: the root it makes the repository in, an empty name.
void ExpectNameDialog(const ShownDialog& shown, const std::wstring& root, HWND hOwner)
{
    SCOPED_TRACE("the name's dialog");
    EXPECT_EQ(static_cast<int>(shown.kind), static_cast<int>(ShownKind::Other)) << Describe(shown).c_str();
    EXPECT_EQ(shown.caption, L"New repository");
    EXPECT_EQ(shown.text, L"Create a repository in the folder\n" + root + L"\n&Name:");
    EXPECT_EQ(shown.fileName, L"");
    EXPECT_EQ(shown.owner, hOwner);
}

// svnadmin.exe's failure: our line, then its own words.
void ExpectAdminFailure(const ShownDialog& shown, const std::wstring& path, HWND hOwner)
{
    SCOPED_TRACE("the failure");
    const std::wstring head = Fmt(msg::kRepositoryNotCreated, path.c_str(), 1ul) + msg::kAdminOutputHeading;
    EXPECT_EQ(static_cast<int>(shown.kind), static_cast<int>(ShownKind::MessageBox)) << Describe(shown).c_str();
    EXPECT_EQ(shown.text.compare(0, head.size(), head), 0) << Describe(shown).c_str();
    EXPECT_NE(shown.text.find(L"svnadmin: E72000", head.size()), std::wstring::npos) << Describe(shown).c_str();
    EXPECT_NE(shown.text.find(L"Can't create directory '" + path + L"'", head.size()), std::wstring::npos)
        << Describe(shown).c_str();
    EXPECT_EQ(shown.caption, L"Error");
    EXPECT_EQ(shown.icon, 0u);
    EXPECT_EQ(shown.owner, hOwner);
}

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

}  // namespace

class NewRepositoryTest : public ServerControlTest {
protected:
    void SetUp() override
    {
        ServerControlTest::SetUp();
        if (!HaveRealServer()) GTEST_SKIP() << "this build made no svnadmin.exe";
        ASSERT_TRUE(::CopyFileW(RealAdminExe().c_str(), AdminCopy().c_str(), FALSE));
        m_root = testenv::MakeTempDir(L"dw-newrepo");
        ASSERT_FALSE(m_root.empty());
    }
    void TearDown() override
    {
        ServerControlTest::TearDown();
        if (!m_root.empty()) testenv::RemoveTree(m_root);
    }

    // svnadmin.exe beside the dialog's server executable.
    std::wstring AdminCopy() { return Standin().Folder() + L"\\svnadmin.exe"; }
    // An empty folder of the test's own.
    const std::wstring& EmptyRoot() const { return m_root; }

    void ChooseNewRepositoryFromTheTray()
    {
        ::SendMessageW(Dlg(), WM_COMMAND, ID_TRAY_NEWREPOSITORY, 0);
        m_gui.Flush();
        EXPECT_TRUE(WaitUntilIdle());
    }
    // Boxes told after the dialog is idle again are waited for.
    bool WaitForBoxes(size_t nCount) { return WaitUntil([&] { return Shown().size() >= nCount; }, 30000); }
    // The name's dialog, while it is open.
    HWND NameDialog()
    {
        WindowSearch search = {L"New repository", nullptr};
        ::EnumThreadWindows(m_gui.ThreadId(), &FindCaptioned, reinterpret_cast<LPARAM>(&search));
        return search.hFound;
    }

private:
    std::wstring m_root;
};

// Yes and a name: the repository is made, and the start goes on by itself
// and serves it. While svnadmin.exe runs the dialog answers and shows the
// busy layout.
TEST_F(NewRepositoryTest, StartOnAnEmptyRootOffersARepositoryAndThenServesIt)
{
    const std::wstring root = EmptyRoot();
    StartDialogWith(root, PortText());
    Expect(Answer::Press(IDYES));
    Expect(Answer::Pick(L"project"));

    // The click returns at once; the root's search and the questions follow.
    testsupport::Click(Item(IDC_START));
    bool bCreating = false;
    bool bStartEnabled = true;
    bool bRootEnabled = true;
    EXPECT_TRUE(WaitUntil(
        [&] {
            OnGui([&](TestDepotwardenDlg& dlg) {
                bCreating = dlg.IsCreatingRepository();
                bStartEnabled = ::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, IDC_START)) != FALSE;
                bRootEnabled = ::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, IDC_REPOSITORY)) != FALSE;
            });
            return bCreating;
        },
        20000))
        << "svnadmin.exe has not been started, or has ended already";
    EXPECT_FALSE(bStartEnabled) << "Start stays usable while the repository is made";
    EXPECT_FALSE(bRootEnabled);
    EXPECT_TRUE(WaitUntilIdle());

    const std::vector<ShownDialog> shown = Shown();
    ASSERT_EQ(shown.size(), 2u);
    ExpectOffer(shown[0], root, Dlg());
    ExpectNameDialog(shown[1], root, Dlg());

    const std::wstring path = root + L"\\project";
    EXPECT_TRUE(IsRepositoryFolder(path.c_str()));
    EXPECT_EQ(YoungestRevision(path), 0) << "svnlook cannot read the new repository";
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    std::string output;
    EXPECT_TRUE(SvnList(Port(), "project", &output)) << output;
    EXPECT_EQ(ServerStarts().size(), 1u);
    std::wstring stored;
    EXPECT_TRUE(StoredSetting(L"RepositoryPath", stored));
    EXPECT_EQ(stored, root);
}

// Repositories anywhere below the root are served as they are: nothing is
// offered, whatever their depth.
TEST_F(NewRepositoryTest, RepositoriesBelowTheRootStartWithoutAQuestion)
{
    RepositoryRoot nested({"team/project", "group/sub/deep"});
    StartDialogWith(nested.Path(), PortText());
    Click(IDC_START);
    EXPECT_TRUE(Shown().empty()) << "a box was shown";
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    std::string output;
    EXPECT_TRUE(SvnList(Port(), "team/project", &output)) << output;
    EXPECT_EQ(ServerStarts().size(), 1u);
}

// No serves the empty root as before; Cancel of the name starts nothing.
TEST_F(NewRepositoryTest, NoStartsAsBeforeAndCancellingTheNameStartsNothing)
{
    const std::wstring root = EmptyRoot();
    StartDialogWith(root, PortText());

    Expect(Answer::Press(IDYES));
    Expect(Answer::CancelIt());
    Click(IDC_START);
    std::vector<ShownDialog> shown = Shown();
    ASSERT_EQ(shown.size(), 2u);
    ExpectOffer(shown[0], root, Dlg());
    ExpectNameDialog(shown[1], root, Dlg());
    ExpectLayout(CDepotwardenDlg::LayoutStopped);
    EXPECT_TRUE(ServerStarts().empty());
    EXPECT_TRUE(FolderIsEmpty(root));

    ClearBoxes();
    Expect(Answer::Press(IDNO));
    Click(IDC_START);
    shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    ExpectOffer(shown[0], root, Dlg());
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    EXPECT_EQ(ServerStarts().size(), 1u);
    EXPECT_TRUE(FolderIsEmpty(root));
}

// A name that cannot be made is refused in a box over the name's dialog,
// which stays open with the name for correcting.
TEST_F(NewRepositoryTest, ANameThatCannotBeMadeIsRefusedAndAskedAgain)
{
    const std::wstring root = EmptyRoot();
    ASSERT_TRUE(MakeFile(root + L"\\notes.txt"));
    StartDialogWith(root, PortText());
    Expect(Answer::Press(IDYES));
    Expect(Answer::Pick(L"a/b"));
    Expect(Answer::Press(IDOK));
    ClickWithoutWaiting(IDC_START);
    ASSERT_TRUE(WaitForBoxes(3));
    const HWND hName = NameDialog();
    ASSERT_NE(hName, nullptr);
    const HWND hEdit = ::GetDlgItem(hName, IDC_NEWREPO_NAME);
    ExpectMessageBox(Shown()[2], msg::kNameHasBadCharacter, L"Error", 0, hName);
    EXPECT_EQ(WindowText(hEdit), L"a/b");

    Expect(Answer::Press(IDOK));
    TypeText(hEdit, L"notes.txt");
    testsupport::Click(::GetDlgItem(hName, IDOK));
    ASSERT_TRUE(WaitForBoxes(4));
    ExpectMessageBox(Shown()[3], Fmt(msg::kNameTaken, (root + L"\\notes.txt").c_str()), L"Error", 0, hName);
    EXPECT_TRUE(::IsWindowVisible(hName));

    TypeText(hEdit, L"good");
    testsupport::Click(::GetDlgItem(hName, IDOK));
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(hName); }, 10000));
    EXPECT_TRUE(WaitUntilIdle());
    EXPECT_EQ(Shown().size(), 4u);
    EXPECT_TRUE(IsRepositoryFolder((root + L"\\good").c_str()));
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    std::string output;
    EXPECT_TRUE(SvnList(Port(), "good", &output)) << output;
}

// svnadmin.exe's own words when it fails, from Start (a folder nothing can
// be made in) and from the tray menu (a root that is a file); nothing is
// started.
TEST_F(NewRepositoryTest, AFailureOfSvnadminShowsItsOwnWords)
{
    const std::wstring file = EmptyRoot() + L"\\a file";
    ASSERT_TRUE(MakeFile(file));
    // Linux refuses every new folder in /proc/sys, also to root.
    const std::wstring locked = L"Z:\\proc\\sys";
    const DWORD dwLocked = ::GetFileAttributesW(locked.c_str());
    const bool bHaveLocked = dwLocked != INVALID_FILE_ATTRIBUTES && (dwLocked & FILE_ATTRIBUTE_DIRECTORY);
    StartDialogWith(L"", PortText());

    if (bHaveLocked) {
        SCOPED_TRACE("Start");
        Type(IDC_REPOSITORY, locked);
        ClearBoxes();
        Expect(Answer::Press(IDYES));
        Expect(Answer::Pick(L"project"));
        Expect(Answer::Press(IDOK));
        Click(IDC_START);
        ASSERT_TRUE(WaitForBoxes(3));
        const std::vector<ShownDialog> shown = Shown();
        ExpectOffer(shown[0], locked, Dlg());
        ExpectAdminFailure(shown[2], locked + L"\\project", Dlg());
        m_gui.Flush();
        ExpectLayout(CDepotwardenDlg::LayoutStopped);
        EXPECT_TRUE(ServerStarts().empty());
    }
    {
        SCOPED_TRACE("tray menu");
        Type(IDC_REPOSITORY, file);
        ClearBoxes();
        Expect(Answer::Pick(L"project"));
        Expect(Answer::Press(IDOK));
        ChooseNewRepositoryFromTheTray();
        ASSERT_TRUE(WaitForBoxes(2));
        const std::vector<ShownDialog> shown = Shown();
        ExpectNameDialog(shown[0], file, Dlg());
        ExpectAdminFailure(shown[1], file + L"\\project", Dlg());
        m_gui.Flush();
        ExpectLayout(CDepotwardenDlg::LayoutStopped);
        EXPECT_TRUE(ServerStarts().empty());
    }
}

// From the tray menu: into the root of a running server, which serves the
// new repository at once, and, with the dialog hidden, into a root that does
// not exist yet. The box that tells of it gives the address for clients.
TEST_F(NewRepositoryTest, TheTrayMenuMakesARepositoryInTheRoot)
{
    const std::wstring root = Repos().Path();
    StartDialogWith(root, PortText());
    Click(IDC_START);
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    ClearBoxes();

    Expect(Answer::Pick(L"second"));
    Expect(Answer::Press(IDOK));
    ChooseNewRepositoryFromTheTray();
    ASSERT_TRUE(WaitForBoxes(2));
    std::vector<ShownDialog> shown = Shown();
    ExpectNameDialog(shown[0], root, Dlg());
    const std::wstring path = root + L"\\second";
    const std::wstring address = BuildClientAddress(ComputerNetworkName(), PortText().c_str(), {L"second"}).GetString();
    ASSERT_NE(address.find(L":" + PortText() + L"/second"), std::wstring::npos) << Utf8Of(address);
    ExpectMessageBox(shown[1],
                     Fmt(msg::kRepositoryCreated, path.c_str()) + Fmt(msg::kRepositoryAddress, address.c_str()),
                     L"depotwarden", MB_ICONINFORMATION, Dlg());
    m_gui.Flush();
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    std::string output;
    EXPECT_TRUE(SvnList(Port(), "second", &output)) << output;
    EXPECT_TRUE(SvnList(Port(), "repo", &output)) << output;
    Click(IDC_STOP);

    const std::wstring missing = EmptyRoot() + L"\\new\\root";
    Type(IDC_REPOSITORY, missing);
    Click(IDC_HIDE);
    ClearBoxes();
    Expect(Answer::Pick(L"first"));
    Expect(Answer::Press(IDOK));
    ChooseNewRepositoryFromTheTray();
    ASSERT_TRUE(WaitForBoxes(2));
    shown = Shown();
    ExpectNameDialog(shown[0], missing, Dlg());
    EXPECT_EQ(static_cast<int>(shown[1].kind), static_cast<int>(ShownKind::MessageBox));
    EXPECT_EQ(shown[1].caption, L"depotwarden");
    EXPECT_EQ(shown[1].text.find(Fmt(msg::kRepositoryCreated, (missing + L"\\first").c_str())), 0u)
        << Describe(shown[1]).c_str();
    EXPECT_TRUE(IsRepositoryFolder((missing + L"\\first").c_str()));
    EXPECT_FALSE(Visible()) << "the dialog stays hidden";
    ExpectLayout(CDepotwardenDlg::LayoutStopped);
}

// Without svnadmin.exe nothing is offered: Start starts as before, and the
// tray menu's item says why it can do nothing. An empty root field is
// asked for, as by Start.
TEST_F(NewRepositoryTest, WithoutSvnadminNothingIsOffered)
{
    StartDialogWith(L"", PortText());
    Expect(Answer::Press(IDOK));
    ChooseNewRepositoryFromTheTray();
    ASSERT_TRUE(WaitForBoxes(1));
    ExpectMessageBox(Shown()[0], msg::kSelectRoot, L"depotwarden", 0, Dlg());

    ASSERT_TRUE(::DeleteFileW(AdminCopy().c_str()));
    Type(IDC_REPOSITORY, EmptyRoot());
    ClearBoxes();
    Click(IDC_START);
    ExpectBoxes({});
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    EXPECT_EQ(ServerStarts().size(), 1u);

    Expect(Answer::Press(IDOK));
    ChooseNewRepositoryFromTheTray();
    ASSERT_TRUE(WaitForBoxes(1));
    ExpectMessageBox(Shown()[0], msg::kAdminNotFound, L"depotwarden", MB_ICONEXCLAMATION, Dlg());
    EXPECT_TRUE(FolderIsEmpty(EmptyRoot()));
}

// In the Service run mode the start that goes on is the service's.
TEST_F(NewRepositoryTest, TheServiceStartGoesOnOnceTheRepositoryExists)
{
    const std::wstring root = EmptyRoot();
    StartDialogWith(root, PortText());
    SwitchToServiceChoosingStandin();
    ASSERT_TRUE(IsServiceMode());
    ClearBoxes();

    Expect(Answer::Press(IDYES));
    Expect(Answer::Pick(L"served"));
    Click(IDC_START);
    const std::vector<ShownDialog> shown = Shown();
    ASSERT_EQ(shown.size(), 2u);
    ExpectOffer(shown[0], root, Dlg());
    ExpectLayout(CDepotwardenDlg::LayoutRunning);
    EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
    std::string output;
    EXPECT_TRUE(SvnList(Port(), "served", &output)) << output;
    Click(IDC_STOP);
}

// Exit while svnadmin.exe runs waits (bounded) for it, so no half-made
// repository is left behind.
TEST_F(NewRepositoryTest, ExitWhileTheRepositoryIsMadeLeavesAWholeOne)
{
    const std::wstring root = EmptyRoot();
    StartDialogWith(root, PortText());
    Expect(Answer::Press(IDYES));
    Expect(Answer::Pick(L"whole"));
    testsupport::Click(Item(IDC_START));
    bool bCreating = false;
    EXPECT_TRUE(WaitUntil(
        [&] {
            OnGui([&](TestDepotwardenDlg& dlg) { bCreating = dlg.IsCreatingRepository(); });
            return bCreating;
        },
        20000));
    EndDialog();
    EXPECT_TRUE(IsRepositoryFolder((root + L"\\whole").c_str()));
    EXPECT_EQ(YoungestRevision(root + L"\\whole"), 0);
    EXPECT_TRUE(ServerStarts().empty()) << "Exit does not go on with the start";
}
