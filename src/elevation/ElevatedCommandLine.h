// The command line of an elevated run of this program: the one operation it
// is to carry out, that operation's arguments, and the file in which it
// leaves its result for the copy that asked for it:
//
//   "<exe>" --elevated <operation> "<argument>"... --result "<file>"
//
// The --result pair is always there (with an empty name when no file is
// wanted) and always last. Every argument is quoted by the Windows command-line rules, so it arrives
// through CommandLineToArgvW exactly as given (spaces, backslashes before
// quotes and at the end, any Unicode text). An argument holding a double
// quote is refused instead of escaped: no root, path or port of this program
// contains one, so such a text can only be a mistake or an attempt to smuggle
// options into the elevated run.
#pragma once

#include <Afx.h>

#include <vector>

constexpr wchar_t kElevatedSwitch[] = L"--elevated";
constexpr wchar_t kElevatedResultSwitch[] = L"--result";

struct ElevatedRequest {
    CString strOperation;             // lower-case words joined by hyphens
    std::vector<CString> arguments;
    CString strResultFile;            // may be empty: then only the exit code tells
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
    Malformed,    // begins with --elevated but is not a request; strResultFile
                  // is filled when the command line names one
};

// Splits a command line as GetCommandLineW gives it (program name first)
// with CommandLineToArgvW and reads the request from it. Only a command line
// whose first argument is --elevated counts as an elevated run.
ElevatedCommandLineKind ParseElevatedCommandLine(LPCWSTR pszCommandLine, ElevatedRequest& request);
