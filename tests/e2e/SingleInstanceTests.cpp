// One copy per log-on session, also across integrity levels: a guard the
// new copy may not open (as an elevated copy's guard is for an unelevated
// one) counts as a copy that runs, and the new copy ends silently. An
// elevated run for one operation ignores the guard altogether: it runs its
// operation beside the copy in the tray and ends, showing no window.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GuiThread.h"
#include "ProgramFixture.h"
#include "WindowActions.h"
#include "service/ServiceSecurity.h"

using namespace testsupport;

namespace {

constexpr wchar_t kGuardName[] = L"Local\\Subversion Depotwarden";

// The guard as a copy under other credentials leaves it: a mutex this
// user may not open.
class ForeignGuard {
public:
    ForeignGuard()
    {
        CString strUser;
        if (CurrentUserSid(strUser) != ERROR_SUCCESS) return;
        const std::wstring sddl = L"D:(D;;GA;;;" + strUser.Str() + L")(A;;GA;;;SY)";
        PSECURITY_DESCRIPTOR pDescriptor = nullptr;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &pDescriptor,
                                                                     nullptr)) {
            return;
        }
        SECURITY_ATTRIBUTES sa = {sizeof(sa), pDescriptor, FALSE};
        ::SetLastError(ERROR_SUCCESS);
        m_hMutex = ::CreateMutexW(&sa, FALSE, kGuardName);
        m_bCreated = m_hMutex != nullptr && ::GetLastError() != ERROR_ALREADY_EXISTS;
        ::LocalFree(pDescriptor);
    }
    ~ForeignGuard()
    {
        if (m_hMutex != nullptr) ::CloseHandle(m_hMutex);
    }
    ForeignGuard(const ForeignGuard&) = delete;
    ForeignGuard& operator=(const ForeignGuard&) = delete;

    bool Made() const { return m_bCreated; }

private:
    HANDLE m_hMutex = nullptr;
    bool m_bCreated = false;
};

struct Ending {
    bool bEnded = false;
    DWORD dwExitCode = 0xDEAD;
    std::vector<std::wstring> windows;  // every top-level window seen, "class \"caption\""
};

// Watches the process until it ends (bounded), noting each window it makes;
// one that does not end is ended, so that no copy outlives the test.
Ending WatchUntilEnd(ChildProcess& process, DWORD dwTimeoutMs = 10000)
{
    Ending ending;
    ending.bEnded = WaitUntil(
        [&] {
            for (HWND hWnd : TopLevelWindowsOf(process.Id())) {
                std::wstring name = ClassName(hWnd) + L" \"" + WindowText(hWnd) + L"\"";
                if (std::find(ending.windows.begin(), ending.windows.end(), name) == ending.windows.end()) {
                    ending.windows.push_back(name);
                }
            }
            return !process.Running();
        },
        dwTimeoutMs);
    if (ending.bEnded) {
        process.WaitForExit(0, &ending.dwExitCode);
    } else {
        process.Kill();
    }
    return ending;
}

void ExpectNoWindows(const Ending& ending)
{
    for (const std::wstring& name : ending.windows) {
        ADD_FAILURE() << "the copy made a window: " << testing::PrintToString(name);
    }
}

// "<exe>" --elevated look-around --reply 0 0: an operation no version
// knows, so the run refuses it whatever carries out the operations.
std::wstring UnknownOperationCommandLine(const ExternalApp& app)
{
    return app.QuotedCommandLine() + L" --elevated look-around --reply 0 0";
}

class SingleInstanceTest : public ProgramTest {};

}  // namespace

TEST_F(SingleInstanceTest, AGuardThisUserMayNotOpenCountsAsARunningCopy)
{
    ForeignGuard guard;
    ASSERT_TRUE(guard.Made()) << "the test could not make the guard";

    ExternalApp app;
    ASSERT_TRUE(app.Start());
    Ending ending = WatchUntilEnd(app.Process());
    ASSERT_TRUE(ending.bEnded) << "a second copy started beside a guard it may not open";
    EXPECT_EQ(0u, ending.dwExitCode);
    ExpectNoWindows(ending);
    ExpectNoBoxes(app);
}

TEST_F(SingleInstanceTest, AnElevatedRunDoesItsOperationBesideTheGuardAndShowsNoWindow)
{
    ExternalApp app;
    {
        // Beside a guard it may not open: not mistaken for a second copy.
        ForeignGuard guard;
        ASSERT_TRUE(guard.Made());
        ChildProcess run = app.StartAnother(UnknownOperationCommandLine(app));
        Ending ending = WatchUntilEnd(run);
        ASSERT_TRUE(ending.bEnded) << "the elevated run did not end";
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_FUNCTION), ending.dwExitCode);
        ExpectNoWindows(ending);
    }

    // Beside the copy in the tray, which it leaves alone; the guard stays
    // that copy's.
    StartAndWait(app);
    const HWND hDialog = app.Dialog();
    ChildProcess run = app.StartAnother(UnknownOperationCommandLine(app));
    Ending ending = WatchUntilEnd(run);
    ASSERT_TRUE(ending.bEnded);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_FUNCTION), ending.dwExitCode);
    ExpectNoWindows(ending);
    EXPECT_TRUE(app.Running());
    EXPECT_EQ(hDialog, app.Dialog());

    ChildProcess second = app.StartAnother();
    Ending secondEnding = WatchUntilEnd(second);
    ASSERT_TRUE(secondEnding.bEnded) << "after the elevated run, a second copy started";
    EXPECT_EQ(0u, secondEnding.dwExitCode);
    ExpectNoWindows(secondEnding);
    ExpectNoBoxes(app);
}
