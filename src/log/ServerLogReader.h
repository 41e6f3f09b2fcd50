// Reading the log that svnserve writes with --log-file: the newest errors, to
// say why a server stopped or what its clients ran into.
//
// One line per event, fields separated by single spaces, each line ending in
// CRLF on Windows (LF elsewhere):
//
//   PID TIME CLIENT USER REPOS COMMAND...                         an operation
//   PID TIME CLIENT USER REPOS ERR FILE LINE CODE MESSAGE         an error
//   PID TIME CLIENT USER REPOS ERR- FILE LINE CODE MESSAGE        the cause of the error above
//   PID TIME CLIENT USER REPOS Authorization Failed [recursive ]read|write PATH
//
// e.g. "6120 2024-05-01T09:12:44.120031Z 10.0.0.7 - project ERR - 0 170001 Authorization failed".
// TIME is UTC; CLIENT, USER and REPOS are "-" when not known; REPOS is
// URI-encoded ("caf%C3%A9"); FILE and LINE are "-" and 0 in release builds;
// CODE is Subversion's error code. MESSAGE is UTF-8 with control characters,
// backslashes and every byte from 0x80 up escaped ("\n", "\\", "\xc3\xa9").
// Authorization Failed lines come from the authz-db rules, for logged-in users.
#pragma once

#include <Afx.h>

#include <string>
#include <vector>

enum ServerLogLineKind {
    LogOperation,  // COMMAND is in strText
    LogError,      // ERR
    LogCause,      // ERR-: a cause of the LogError (or LogCause) line before it
    LogDenied,     // Authorization Failed; strText is "write /trunk" and the like
};

struct ServerLogLine {
    ServerLogLineKind kind = LogOperation;
    CString strTime;        // as written
    CString strClient;      // the client's address; empty when not known
    CString strUser;        // empty for an anonymous client
    CString strRepository;  // decoded; empty when the request named none that exists
    long nCode = 0;         // Subversion's error code (LogError, LogCause)
    CString strText;        // the command, the message (unescaped) or what was denied
};

// Parses one line of the log (its line end removed or not). FALSE for a line
// that is not in svnserve's form.
BOOL ParseServerLogLine(const std::string& line, ServerLogLine& out);

// How much of the log a reason may quote.
struct LogQuoteLimits {
    int nMaxLines;
    int nMaxChars;
};
// A tray balloon holds 255 characters, with the program's own heading.
constexpr LogQuoteLimits kBalloonLogQuote = {3, 180};
constexpr LogQuoteLimits kMessageBoxLogQuote = {10, 1500};

// The newest nMaxErrors error lines (LogError, LogCause, LogDenied) of the
// log, oldest first. Reads the file from its end backwards, at most
// ullMaxScanBytes of it, so a huge log costs no more than that. A last line
// without its line end is still being written and left out, and so are the
// errors that only say a client hung up (E210002 "Network connection closed
// unexpectedly" or a reset connection, which every client that gives up at a
// password prompt leaves). Empty when the file cannot be read.
std::vector<ServerLogLine> ReadNewestLogErrors(const CString& strLogPath, int nMaxErrors,
                                               ULONGLONG ullMaxScanBytes = 1024 * 1024);

// One line of text per error, oldest first, CRLF between them:
//   "project: E170001: Authorization failed"
//   "E210005: No repository found in 'svn://build01/x'"
//   "project: alice: Authorization Failed write /trunk"
// The newest lines are kept when not all fit; a single line longer than the
// limit keeps its beginning and ends in an ellipsis. Control characters of a
// message become spaces, so each error stays on its line.
CString FormatLogErrors(const std::vector<ServerLogLine>& errors, const LogQuoteLimits& limits);

// ReadNewestLogErrors and FormatLogErrors in one: the log's newest errors for
// a balloon or a message box; empty when the log holds none (or there is no
// log), and the caller then gives the exit codes instead.
CString QuoteNewestLogErrors(const CString& strLogPath, const LogQuoteLimits& limits);

// A time as the log writes it, to the second: "2024-05-01T09:12:44" (UTC).
CString UtcLogTime(const FILETIME& ft);
// The same, of the errors logged from strSince on (a UtcLogTime): a log that
// a server appends to run after run holds earlier runs' errors too.
CString QuoteLogErrorsSince(const CString& strLogPath, const CString& strSince, const LogQuoteLimits& limits);
