// How an elevated run gives its result back to the copy that asked for it:
// a WM_COPYDATA message to the window named on its command line, sent only
// when that window belongs to the process named beside it and that process
// runs this same program file. No file is written, so no path of the
// caller's choosing is ever opened with the elevated run's rights.
//
// The direction suits Windows' integrity levels: a message from the elevated
// run reaches the unelevated copy's window, while the reverse is blocked,
// and the unelevated side needs no change to its message filter. The
// receiving side takes a reply only from a window of the process it
// started, and only when it carries the code the process ended with.
//
// Contents: dwData kElevatedReplyTag; the code (a DWORD), then the reason's
// UTF-16 characters without a terminator.
#pragma once

#include <Afx.h>

#include "elevation/ElevatedOperations.h"

constexpr ULONG_PTR kElevatedReplyTag = 0x44575231;  // "DWR1"

// The path of the program file that process dwProcessId runs; empty when it
// cannot be learnt.
CString ProcessImagePath(DWORD dwProcessId);

// Whether the target's window belongs to the target's process and that
// process runs strProgram (the same path, case and short names aside).
bool IsReplyTargetOf(const ElevatedReplyTarget& target, const CString& strProgram);

// The user (a SID as text) of the target's process when IsReplyTargetOf
// holds: who asked for the run, read from that process's token rather than
// taken from an argument anyone could have written. Empty otherwise.
CString AskingUserSid(const ElevatedReplyTarget& target, const CString& strProgram);

// Sends the result to the target when IsReplyTargetOf holds, from a
// message-only window of this thread (the receiver learns the sender's
// process from it). FALSE when the target was refused or did not take it.
BOOL SendElevatedReply(const ElevatedReplyTarget& target, const CString& strProgram, const ElevatedResult& result);

// A reply as it arrived: the process of the window that sent it.
struct ElevatedReply {
    DWORD dwSenderProcessId = 0;
    ElevatedResult result;
};

// Reads a WM_COPYDATA message's wParam and lParam; FALSE when it is no
// reply of an elevated run (another tag, a size that does not fit, no
// sender window).
BOOL ReadElevatedReply(WPARAM wParam, LPARAM lParam, ElevatedReply& reply);
