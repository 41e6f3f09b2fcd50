// Runs a command-line tool (svnadmin.exe) hidden and waits for it on the
// calling thread, collecting what it writes, and ends it when the caller
// asks to cancel. Meant for a pool thread or a command mode: it blocks.
#pragma once

#include <Afx.h>

#include <functional>
#include <string>

struct ToolRunResult {
    bool bStarted = false;    // FALSE: CreateProcess failed with dwError
    bool bCancelled = false;  // ended because the caller cancelled
    DWORD dwError = 0;
    DWORD dwExitCode = 0;
    CString strOutput;        // standard output and error together, as written
};

// fnCancel is asked every few milliseconds while the tool runs; TRUE
// terminates it. It waits for the tool, so it runs off the GUI thread: the
// backups dialog calls it from a pool thread, the command mode has no window.
ToolRunResult RunTool(const CString& strCommandLine, const std::function<bool()>& fnCancel);

// A path as a tool that reads its arguments in the ANSI code page can be
// given it: the path itself when every letter fits that code page, else its
// short (8.3) form, which must exist. FALSE when neither fits.
BOOL ToolArgumentPath(const CString& strPath, CString& strArgument);
