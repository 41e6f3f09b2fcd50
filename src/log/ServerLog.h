// The server's log around a start: everything to do before the server starts
// in one call, and the option that names the log on its command line.
#pragma once

#include <Afx.h>

#include "log/ServerLogLocation.h"

struct ServerLogPreparation {
    BOOL bUsable = FALSE;  // the folder is ready: pass AppendLogFileOption(..., strArgument)
    CString strPath;       // the log file: what "Open log" opens and the reason is read from
    CString strArgument;   // the same path as the command line must give it
    CString strProblem;    // empty, or what went wrong (folder, rotation), a sentence for the user
};

// Before a start: prepares the folder of strLogPath for the scope, rotates the
// previous log and works out the path for the command line. A rotation that
// fails leaves the log usable (svnserve appends) and only sets strProblem; a
// folder that cannot be used, or a path svnserve could not be given, makes it
// unusable: start the server without --log-file then, because svnserve exits
// at once when it cannot open its log.
ServerLogPreparation PrepareServerLog(ServerLogScope scope, const CString& strLogPath);

// The command line with ` --log-file "<path>"` appended, the path quoted by
// the command-line rules of QuoteCommandLineArgument.
CString AppendLogFileOption(const CString& strCommandLine, const CString& strLogPath);
