// Starts a run of a program with administrative rights. The real runner
// asks the shell for the "runas" verb: Windows shows its elevation prompt
// (on Windows 2000 and XP the "Run As" dialog) and starts the program
// elevated. Tests put a runner of their own in front that records what it
// is asked and runs it without a prompt, or answers as a cancelled prompt.
#pragma once

#include <Afx.h>

#include <shellapi.h>

class IElevationRunner {
public:
    virtual ~IElevationRunner() = default;

    // Starts strExecutable with strParameters, elevated and without a
    // window; hWndOwner owns the prompt. ERROR_SUCCESS with a handle in
    // hRun that is signalled when the run has ended; ERROR_CANCELLED (1223)
    // when the user declined the prompt (nothing was started); another code
    // when the program could not be started.
    virtual DWORD Start(HWND hWndOwner, const CString& strExecutable, const CString& strParameters,
                        CHandle& hRun) = 0;

    // The exit code of an ended run started by Start.
    virtual BOOL ExitCode(HANDLE hRun, DWORD& dwExitCode) { return ::GetExitCodeProcess(hRun, &dwExitCode); }
    // The id of the process that carries the run out (its reply must come
    // from a window of that process); 0 when unknown.
    virtual DWORD ProcessId(HANDLE hRun);
};

// ShellExecuteExW with "runas", SEE_MASK_NOCLOSEPROCESS, SEE_MASK_FLAG_NO_UI
// (the asking copy says what failed, so the shell shows no box of its own)
// and SW_HIDE; the handle is the started process's.
class CShellElevationRunner : public IElevationRunner {
public:
    // The shell's entry point; a test may pass one that looks at the
    // request before (or instead of) handing it on.
    using ShellExecuteFn = BOOL(WINAPI*)(SHELLEXECUTEINFOW* pInfo);
    explicit CShellElevationRunner(ShellExecuteFn pfnShellExecute = ::ShellExecuteExW)
        : m_pfnShellExecute(pfnShellExecute)
    {
    }

    DWORD Start(HWND hWndOwner, const CString& strExecutable, const CString& strParameters, CHandle& hRun) override;

private:
    ShellExecuteFn m_pfnShellExecute;
};

// The runner in use: the shell's unless a test installed another.
IElevationRunner& ElevationRunner();
// Installs a replacement (null restores the shell's runner); for tests.
void SetElevationRunner(IElevationRunner* pRunner);
