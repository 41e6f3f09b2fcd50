#include "elevation/Elevation.h"

#include <memory>

#include "common/BackgroundCall.h"
#include "common/EventWindow.h"
#include "common/ServerMessages.h"
#include "elevation/ElevatedRun.h"

namespace {

constexpr UINT kRunEnded = WM_APP + 1;

// What the pool thread and the waiting GUI thread share.
struct Launch {
    CElevatedRun run;
    DWORD dwError = ERROR_IO_PENDING;
    bool bLaunched = false;
    bool bEnded = false;
};

}  // namespace

ElevatedResult RunElevated(const ElevatedRequest& request, HWND hWndOwner)
{
    CEventWindow window;
    auto pLaunch = std::make_shared<Launch>();
    window.OnMessage(kRunEnded, [pLaunch](WPARAM cookie, LPARAM) {
        if (cookie == pLaunch->run.Cookie()) pLaunch->bEnded = true;
    });
    const CString strExecutable = OwnExecutablePath();
    const HWND hWndNotify = window.Handle();
    const BOOL bQueued = RunInBackground(
        window.Mailbox(),
        [pLaunch, strExecutable, request, hWndNotify, hWndOwner] {
            pLaunch->dwError = pLaunch->run.Start(strExecutable, request, hWndNotify, kRunEnded, hWndOwner);
        },
        [pLaunch] { pLaunch->bLaunched = true; });
    if (!bQueued) return ElevatedResult::Failed(::GetLastError(), AfxFormatSystemError(::GetLastError()));
    AfxPumpMessagesUntil([pLaunch] { return pLaunch->bLaunched; }, hWndOwner);

    if (pLaunch->dwError == ERROR_CANCELLED) return ElevatedResult::Failed(ERROR_CANCELLED, msg::kElevationDeclined);
    if (pLaunch->dwError != ERROR_SUCCESS) {
        return ElevatedResult::Failed(pLaunch->dwError, AfxFormatSystemError(pLaunch->dwError));
    }
    AfxPumpMessagesUntil([pLaunch] { return pLaunch->bEnded || pLaunch->run.HasEnded(); }, hWndOwner);
    return pLaunch->run.Finish();
}

bool IsProcessElevated()
{
    // TOKEN_ELEVATION (Vista and later), declared here for the older headers.
    constexpr int kTokenElevation = 20;
    struct TokenElevation {
        DWORD TokenIsElevated;
    };
    HANDLE hToken = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &hToken)) return true;
    CHandle token(hToken);
    TokenElevation elevation = {};
    DWORD cbReturned = 0;
    if (!::GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(kTokenElevation), &elevation,
                               sizeof(elevation), &cbReturned)) {
        return true;  // no UAC: nothing to elevate to
    }
    return elevation.TokenIsElevated != 0;
}
