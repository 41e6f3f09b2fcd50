// Command lines of the Subversion server: the child process of the Normal run
// mode and the binary path of the "svnserve" service. Every argument that
// carries a user's text is quoted by the Windows command-line rules, so the
// server receives it unchanged (a root such as D:\ keeps its backslash);
// the quoting is the framework's QuoteCommandLineArgument.
#pragma once

#include <Afx.h>

#include "common/ServerResult.h"

// Longest command line process creation accepts, terminator excluded.
constexpr int kMaxProcessCommandLine = 32766;
// Longest service binary path we register. The start-up check reads the
// service's configuration into a 4096-byte record, which must hold the path
// together with the other fields.
constexpr int kMaxServiceCommandLine = 1800;

// "<exe>" -d -r "<root>" [--listen-port <port>] --listen-host 0.0.0.0
CString BuildProcessCommandLine(const CString& strServerPath, const CString& strRepositoryRoot,
                                const CString& strPort);

// "<exe>" --service --root "<root>" [--listen-port <port>]
CString BuildServiceCommandLine(const CString& strServerPath, const CString& strRepositoryRoot,
                                const CString& strPort);

// A double quote in the root would end its argument early and let the rest
// of the text act as further server options: such a root is refused.
CServerResult CheckRepositoryRoot(const CString& strRepositoryRoot);

// The path as svnserve.exe must be given it on its command line. svnserve
// reads its arguments in the ANSI code page, so a path with other letters is
// given in its short form (log/ServerLogLocation.h). A path that does not
// exist is given as it is; its absence is told where it is used. Failure,
// with strArgument the path as it is, when the path exists and no form of
// it fits.
CServerResult ServerArgumentOf(const CString& strPath, CString& strArgument);

// Refuses a command line longer than nMaxLength with the reason.
CServerResult CheckCommandLineLength(const CString& strCommandLine, int nMaxLength);

// The program at the head of a command line: the quoted text, or the text up
// to the first blank.
CString ExecutableOfCommandLine(const CString& strCommandLine);
