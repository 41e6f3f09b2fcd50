// A wait that keeps the thread's messages flowing, as a modal box's does:
// the windows go on answering, timers and posted messages are handled, and
// system callbacks queued to the thread run, while the caller waits for
// something outside the program (a user's answer to the system's
// administrator prompt, for one).
#pragma once

#include <windows.h>

#include <functional>

// Runs the message loop until done() holds. hWndDisable (when given) is
// disabled meanwhile, as a modal box disables its owner, so that its
// controls start nothing else. A WM_QUIT that arrives is posted again once
// the wait is over.
void AfxPumpMessagesUntil(const std::function<bool()>& done, HWND hWndDisable = nullptr);
