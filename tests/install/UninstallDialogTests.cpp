// The interactive uninstaller, clicked through as a person does: it asks
// before deleting the "svnserve" service, with No as the default, and does
// what the answer says (a running service is stopped before it is deleted; a
// kept one that runs the installed svnserve.exe is stopped, and told about).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "GuiThread.h"
#include "InstallFixture.h"
#include "RealServer.h"
#include "Services.h"
#include "StandinServer.h"
#include "WindowActions.h"

using namespace installtest;
using namespace testsupport;

namespace {

constexpr int kNextButtonId = 1;  // the wizard's Uninstall / Close button
constexpr int kMessageBoxTextId = 0xFFFF;

std::wstring UninstallCaption()
{
    return L"Depotwarden " + PackageVersion() + L" Uninstall";
}

// A visible dialog-class window of process pid whose caption starts with
// the given one (the wizard appends its page's subcaption), other than
// hExcept.
HWND VisibleDialogOf(DWORD pid, const std::wstring& caption, HWND hExcept = nullptr)
{
    for (HWND hWnd : TopLevelWindowsOf(pid, L"#32770")) {
        if (hWnd != hExcept && ::IsWindowVisible(hWnd) && WindowText(hWnd).compare(0, caption.size(), caption) == 0) {
            return hWnd;
        }
    }
    return nullptr;
}

HWND IconStaticOf(HWND hBox)
{
    for (HWND hChild = ::GetWindow(hBox, GW_CHILD); hChild != nullptr; hChild = ::GetWindow(hChild, GW_HWNDNEXT)) {
        if (ClassName(hChild) == L"Static" && (::GetWindowLongW(hChild, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            return hChild;
        }
    }
    return nullptr;
}

}  // namespace

TEST_F(InstallTest, UninstallAsksBeforeDeletingTheServiceAndDoesWhatTheAnswerSays)
{
    const struct {
        const char* what;
        int nAnswer;
        bool bServiceRunning;
        bool bServiceStays;
        bool bInstalledServer;  // the service runs the svnserve.exe installed with the program
    } rows[] = {
        {"Yes, running service", IDYES, true, false, false},
        {"No, stopped service", IDNO, false, true, false},
        {"No, running service of the installed server", IDNO, true, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.bInstalledServer && !HaveRealServer()) continue;
        InstallSilently();
        StandinServer server;
        RepositoryRoot root;
        const unsigned port = NextTestPort();
        const std::wstring serverPath = row.bInstalledServer ? InstallDir() + L"\\svnserve.exe" : server.ExePath();
        ASSERT_TRUE(CreateTestService(L"\"" + serverPath + L"\" --service -r \"" + root.Path() +
                                          L"\" --listen-port " + std::to_wstring(port),
                                      SERVICE_DEMAND_START));
        if (row.bServiceRunning) {
            ASSERT_TRUE(StartTestService());
            ASSERT_TRUE(WaitForServiceState(SERVICE_RUNNING, 30000));
        }

        m_uninstaller = StartUninstaller(L"");
        ASSERT_TRUE(m_uninstaller.Started()) << "the uninstaller's copy did not start";
        const DWORD pid = m_uninstaller.Id();
        HWND hWizard = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (hWizard = VisibleDialogOf(pid, UninstallCaption())) != nullptr; }, 30000))
            << "no uninstaller window";
        HWND hNext = ::GetDlgItem(hWizard, kNextButtonId);
        EXPECT_EQ(WindowText(hNext), L"&Uninstall");
        Click(hNext);

        HWND hBox = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (hBox = VisibleDialogOf(pid, UninstallCaption(), hWizard)) != nullptr; },
                            30000))
            << "no question about the service";
        EXPECT_EQ(::GetWindow(hBox, GW_OWNER), hWizard);
        EXPECT_EQ(WindowText(hBox), UninstallCaption());
        const std::wstring text = WindowText(::GetDlgItem(hBox, kMessageBoxTextId));
        EXPECT_NE(text.find(L"\"svnserve\""), std::wstring::npos) << "the question names the service: " << text;
        EXPECT_EQ(text.substr(text.rfind(L'\n') + 1), L"Stop and delete the service?") << text;
        EXPECT_EQ(text.find(L"It runs the Subversion server installed with Depotwarden") != std::wstring::npos,
                  row.bInstalledServer)
            << text;
        // (The icon handle cannot be compared with this process's: under
        // Wine system icons are loaded per process.)
        HWND hIcon = IconStaticOf(hBox);
        EXPECT_TRUE(hIcon != nullptr && ::IsWindowVisible(hIcon) && ::SendMessageW(hIcon, STM_GETICON, 0, 0) != 0)
            << "the question shows an icon";
        for (int nId : {IDYES, IDNO}) {
            ASSERT_NE(::GetDlgItem(hBox, nId), nullptr) << "button " << nId;
            const LONG style = ::GetWindowLongW(::GetDlgItem(hBox, nId), GWL_STYLE) & BS_TYPEMASK;
            EXPECT_EQ(style == BS_DEFPUSHBUTTON, nId == IDNO) << "No is the default answer; button " << nId;
        }
        Click(::GetDlgItem(hBox, row.nAnswer));

        // Done: the wizard offers Close.
        ASSERT_TRUE(WaitUntil(
            [&] {
                HWND hButton = ::GetDlgItem(hWizard, kNextButtonId);
                return ::IsWindowEnabled(hButton) && WindowText(hButton) == L"&Close";
            },
            60000))
            << "the uninstaller did not finish";
        Click(::GetDlgItem(hWizard, kNextButtonId));
        DWORD code = ~0u;
        ASSERT_TRUE(m_uninstaller.WaitForExit(30000, &code));
        EXPECT_EQ(code, 0u);

        EXPECT_FALSE(FolderExists(InstallDir()));
        EXPECT_EQ(ServiceExists(), row.bServiceStays);
        if (row.bInstalledServer) {
            EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_STOPPED)) << "its program was removed under it";
        }
        EXPECT_FALSE(PortAccepts(port) && !row.bServiceStays) << "the deleted service still serves";
        RemoveTestService();
    }
}
