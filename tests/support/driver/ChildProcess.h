// A Windows process started by a test, with its handles held for the
// lifetime of the object (which does not end the process), and processes
// found by their image path or by their parent.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the command line exactly as given (no application name, so the
    // first token names the program) in the given folder. A process held
    // before is released, not ended. False with the system's error in
    // *pdwError when the process could not be created.
    bool Start(const std::wstring& commandLine, const std::wstring& currentFolder, DWORD* pdwError = nullptr);
    // Holds a running process that the test did not start itself, by its id
    // (a process held before is released, not ended); false when it cannot
    // be opened.
    bool Open(DWORD dwProcessId);

    bool Started() const { return m_info.hProcess != nullptr; }
    DWORD Id() const { return m_info.dwProcessId; }
    HANDLE Handle() const { return m_info.hProcess; }
    bool Running() const;
    // Waits up to dwTimeoutMs; true when the process has ended (its exit
    // code then goes to *pdwExitCode).
    bool WaitForExit(DWORD dwTimeoutMs, DWORD* pdwExitCode = nullptr) const;
    // Terminates the process if it still runs and waits (bounded) for its end.
    void Kill();
    // Closes the handles (the process keeps running).
    void Release();

private:
    PROCESS_INFORMATION m_info = {};
};

// Ids of the running processes whose executable is exactly this file
// (compared case-insensitively). A process of the same file name whose path
// cannot be read counts as one of them, so that a leftover is never missed.
std::vector<DWORD> ProcessesOfImage(const std::wstring& exePath);

// Ids of the running processes whose parent is dwParentId, of any image
// name, or of exactly this file name (compared case-insensitively).
std::vector<DWORD> ChildProcessesOf(DWORD dwParentId, const wchar_t* pszImageName = nullptr);

// The file name of this process's executable, e.g. "dialog_tests.exe".
std::wstring OwnImageName();

}  // namespace testsupport
