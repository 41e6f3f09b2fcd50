// The main dialog with a server that the test ends or starts behind the
// program's back: the child process killed from outside, the service started
// and stopped through the service manager directly.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "ServerControlFixture.h"

namespace testsupport {

class ServerWatchTest : public ServerControlTest {
protected:
    // The bound within which a change made outside reaches the tray and the
    // controls when the system notifies (a wait on the process handle, a
    // service status notification).
    static constexpr DWORD kNotifiedWithinMs = 3000;

    // Stores the stand-in as the server, the root and the port, so that the
    // dialog starts with them.
    void StoreServerSettings();

    // The Normal run mode: the dialog started, Start clicked, the server up.
    void StartDialogAndServer();
    // Clicks Start in the Normal run mode and checks that the server runs.
    void StartServerFromDialog();

    // The "svnserve" service with the stand-in, the root and the port, made
    // directly through the service manager; then the dialog is started.
    void StartDialogWithService();
    std::wstring ServiceCommandLine();

    std::wstring NormalRunningTip();
    std::wstring ServiceRunningTip();

    // Waits until the tray's tip is the text; false when the time is up.
    bool WaitForTip(const std::wstring& tip, DWORD dwTimeoutMs);
    // Waits until the tray and the controls show the run mode's stopped state.
    bool WaitForStopped(bool bService, DWORD dwTimeoutMs);
};

// Ends a process from outside, with the given exit code.
bool TerminateById(DWORD dwProcessId, UINT uExitCode);
// The id of the process that runs the "svnserve" service; 0 when it does not run.
DWORD ServiceProcessId();
// The balloon part of the tray icon's record, for test messages.
std::string DescribeBalloon(const NOTIFYICONDATAW& nid);

}  // namespace testsupport
