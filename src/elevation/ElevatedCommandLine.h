// The command line of an elevated run of this program: the one operation it
// is to carry out, that operation's arguments, and the window to which it
// sends its result:
//
//   "<exe>" --elevated <operation> "<argument>"... --reply <window> <process>
//
// The --reply triple is always there and always last; the window and the
// process id are decimal numbers, both 0 when no reply is wanted. The
// elevated run never takes a path from the caller for its result: it sends
// the result to that window, and only when the window belongs to that
// process and the process runs this same program (see ElevatedReply.h).
//
// Every argument is quoted by the Windows command-line rules, so it arrives
// through CommandLineToArgvW exactly as given (spaces, backslashes before
// quotes and at the end, any Unicode text). An argument holding a double
// quote is refused instead of escaped: no root, path or port of this program
// contains one, so such a text can only be a mistake or an attempt to smuggle
// options into the elevated run.
#pragma once

#include <Afx.h>

#include <vector>

constexpr wchar_t kElevatedSwitch[] = L"--elevated";
constexpr wchar_t kElevatedReplySwitch[] = L"--reply";

// The window of the asking copy that the result goes to, and that copy's
// process. Both 0: no reply, only the exit code tells.
struct ElevatedReplyTarget {
    DWORD dwWindow = 0;  // the HWND as a number (window handles fit in 32 bits)
    DWORD dwProcessId = 0;

    bool IsSet() const { return dwWindow != 0 && dwProcessId != 0; }
    HWND Window() const { return reinterpret_cast<HWND>(static_cast<UINT_PTR>(dwWindow)); }
    static ElevatedReplyTarget Of(HWND hWnd, DWORD dwProcessId);
};

struct ElevatedRequest {
    CString strOperation;             // lower-case words joined by hyphens
    std::vector<CString> arguments;
    ElevatedReplyTarget reply;
};

// The parameters for ShellExecuteEx (everything after the program's name).
// FALSE, with strParameters empty, when the operation name is not
// lower-case words joined by hyphens, an argument holds a double quote, or the
// command line would be longer than a process may be given.
BOOL BuildElevatedParameters(const ElevatedRequest& request, CString& strParameters);

// The whole command line: the quoted program path, a blank, the parameters.
// FALSE under the same conditions, or when the path holds a double quote.
BOOL BuildElevatedCommandLine(const CString& strExecutable, const ElevatedRequest& request,
                              CString& strCommandLine);

enum class ElevatedCommandLineKind {
    NotElevated,  // an ordinary start of the program
    Elevated,     // a well-formed request
    Malformed,    // begins with --elevated but is not a request: nothing of
                  // it is kept, not even where to reply
};

// Splits a command line as GetCommandLineW gives it (program name first)
// with CommandLineToArgvW and reads the request from it. Only a command line
// whose first argument is --elevated counts as an elevated run.
ElevatedCommandLineKind ParseElevatedCommandLine(LPCWSTR pszCommandLine, ElevatedRequest& request);
