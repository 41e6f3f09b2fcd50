// Making a new repository in the root with Subversion's own tool,
// svnadmin.exe: where the tool is, whether a name can be the folder of a new
// repository, and the tool's run. The run is hidden and nothing waits for it:
// its end comes back to the GUI thread through a message, with the tool's own
// words when it failed.
#pragma once

#include <Afx.h>

#include <functional>

#include "common/EventWindow.h"
#include "common/ServerResult.h"
#include "server/ServerProcess.h"

// Longest name of a folder the file systems take.
constexpr int kMaxRepositoryName = 255;

// svnadmin.exe beside the program, else beside the server executable
// strServerPath (a path, or a bare name that the system's program search
// finds); empty when neither folder holds one. The program's folder is given
// by the first form; the second takes this program's own.
CString FindRepositoryAdmin(const CString& strProgramFolder, const CString& strServerPath);
CString FindRepositoryAdmin(const CString& strServerPath);

// root\name, with one backslash between them.
CString RepositoryPathInRoot(const CString& strRoot, const CString& strName);

// Why strName cannot name a new repository in the root; empty when it can.
// It must be one folder name Windows accepts (no separators or other
// characters it forbids, no device name such as CON or LPT1, no trailing dot
// or space), that svnadmin.exe can be handed (its arguments arrive in the
// ANSI code page), and nothing of that name may be in the root yet.
CString CheckRepositoryName(const CString& strRoot, const CString& strName);

class CRepositoryCreation {
public:
    typedef std::function<void(const CServerResult&)> Callback;

    CRepositoryCreation();
    ~CRepositoryCreation();  // a tool still running ends with it
    CRepositoryCreation(const CRepositoryCreation&) = delete;
    CRepositoryCreation& operator=(const CRepositoryCreation&) = delete;

    // Runs `svnadmin create "<root>\<name>"` hidden. A root of which nothing
    // exists yet is made first (with its missing parents): svnadmin makes
    // only the last folder. A refusal comes back at once; otherwise the
    // result is InProgress and fnDone gets the outcome later, on this thread.
    CServerResult Start(const CString& strAdmin, const CString& strRoot, const CString& strName, Callback fnDone);

    bool IsRunning() const { return m_bRunning; }
    // The repository of the last Start.
    const CString& RepositoryPath() const { return m_strPath; }

    // A tool that takes longer is ended and the creation reported failed
    // (milliseconds).
    static DWORD s_nTimeoutMs;

private:
    void OnProcessEnded(WPARAM cookie);
    void CollectOutput();
    void OnTimedOut();
    void Finish(const CServerResult& result);
    CString WithOutput(const CString& strReason) const;

    CEventWindow m_window;
    CServerProcess m_process;
    Callback m_fnDone;
    CString m_strPath;
    bool m_bRunning = false;
    DWORD m_dwEnded = 0;  // when the tool was seen to end
};
