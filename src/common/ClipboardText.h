// Putting a text on the clipboard, for "Copy address".
#pragma once

#include <Afx.h>

// Replaces the clipboard's contents with the text as CF_UNICODETEXT (Windows
// makes the ANSI and OEM forms from it). hOwner becomes the clipboard's
// owner. FALSE, with a sentence for the user in strProblem, when the clipboard
// cannot be opened (another program holds it open; try again later) or the
// text cannot be put there.
BOOL CopyTextToClipboard(HWND hOwner, const CString& strText, CString& strProblem);

// Takes what the last CopyTextToClipboard put there off the clipboard after
// nDelayMs, unless something else has been copied since (a password should
// not wait there for the next paste). Runs from a timer of the calling
// thread, whose message loop must keep running (the GUI thread's does).
void ForgetClipboardTextLater(UINT nDelayMs);
