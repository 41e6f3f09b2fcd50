// Keeping earlier server logs before each start. svnserve opens its log once
// and appends to it for as long as it runs, so the program moves the previous
// log aside before it starts the server:
//
//   svnserve.log    -> svnserve.1.log -> svnserve.2.log ... -> svnserve.N.log -> dropped
//
// and then drops the oldest kept logs until all of them together are within a
// size bound; the previous start's log (svnserve.1.log) always stays, however
// large. An empty log is left where it is (it holds nothing worth a
// generation). Meant for a log that nothing holds open; svnserve opens it
// sharing deletion, so even a log the server still writes moves aside, and
// the server goes on writing into the moved file.
#pragma once

#include <Afx.h>

struct LogRotationPolicy {
    int nKeptLogs = 4;                              // svnserve.1.log ... svnserve.4.log
    ULONGLONG ullTotalBytes = 10ull * 1024 * 1024;  // the current log and the kept ones together
};

// The name of the nGeneration-th earlier log: "C:\x\svnserve.log", 2 gives
// "C:\x\svnserve.2.log"; a name without an extension gets ".2" appended.
CString KeptLogPath(const CString& strLogPath, int nGeneration);

// Rotates the logs of strLogPath as described above. Never stops half-way in a
// way that loses a log: when a move fails, the younger logs stay where they are
// (svnserve then appends to the current one). FALSE, with a sentence for the
// user in strProblem, when something could not be moved or dropped; the
// server may be started all the same.
BOOL RotateServerLog(const CString& strLogPath, CString& strProblem,
                     const LogRotationPolicy& policy = LogRotationPolicy());
