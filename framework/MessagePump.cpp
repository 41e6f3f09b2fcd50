#include "MessagePump.h"

#include "Wnd.h"

void AfxPumpMessagesUntil(const std::function<bool()>& done, HWND hWndDisable)
{
    const bool bReenable = hWndDisable != nullptr && !::EnableWindow(hWndDisable, FALSE);
    bool bQuit = false;
    int nQuitCode = 0;
    while (!done()) {
        MSG msg;
        if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Alertable, and looking again now and then: done() may turn on
            // a change that sends no message.
            ::MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, MWMO_ALERTABLE | MWMO_INPUTAVAILABLE);
            continue;
        }
        if (msg.message == WM_QUIT) {
            bQuit = true;
            nQuitCode = static_cast<int>(msg.wParam);
            continue;
        }
        if (!CWnd::WalkPreTranslateTree(nullptr, &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    if (bReenable) ::EnableWindow(hWndDisable, TRUE);
    if (bQuit) ::PostQuitMessage(nQuitCode);
}
