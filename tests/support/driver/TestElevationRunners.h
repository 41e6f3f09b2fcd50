// Elevation runners for tests, installed in front of the shell's "runas"
// (SetElevationRunner, or ScopedElevationRunner below). Under Wine every
// user already has administrative rights and no prompt ever shows, so these
// stand in for the prompt: each records the call, then either answers as a
// declined prompt (ERROR_CANCELLED) or carries the run out without one.
//
// - ProcessElevationRunner starts the program with CreateProcess, exactly as
//   the elevated run would be started, without a window.
// - InProcessElevationRunner runs the command line through
//   RunElevatedCommandLine on a thread of the test program, against the
//   operations it was given, so that the seams the test installed (service
//   manager, registry roots, firewall) apply to the "elevated" side too. The
//   run's handle is that thread's, its process this one, and its program
//   this test program, which only administrators count as changing (Wine
//   derives every file's DACL from Unix bits) unless the test says otherwise.
//
//     testsupport::InProcessElevationRunner runner(operations);
//     testsupport::ScopedElevationRunner installed(runner);
//     runner.CancelNext();  // the next prompt is declined
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "elevation/ElevatedOperations.h"
#include "elevation/ElevatedSelf.h"
#include "elevation/ElevationRunner.h"

namespace testsupport {

struct ElevationCall {
    HWND hWndOwner;
    std::wstring executable;
    std::wstring parameters;
    bool cancelled;
};

class RecordingElevationRunner : public IElevationRunner {
public:
    // The next nCount prompts are declined (ERROR_CANCELLED, nothing runs).
    void CancelNext(int nCount = 1);
    // Every later start fails with dwError (ERROR_SUCCESS: start again).
    void FailWith(DWORD dwError);

    std::vector<ElevationCall> Calls() const;
    size_t CallCount() const;

    DWORD Start(HWND hWndOwner, const CString& strExecutable, const CString& strParameters, CHandle& hRun) final;

protected:
    // Starts the run that was not declined.
    virtual DWORD Run(const std::wstring& executable, const std::wstring& parameters, CHandle& hRun) = 0;

private:
    mutable std::mutex m_lock;
    std::vector<ElevationCall> m_calls;
    int m_nCancels = 0;
    DWORD m_dwFailure = ERROR_SUCCESS;
};

class ProcessElevationRunner : public RecordingElevationRunner {
protected:
    DWORD Run(const std::wstring& executable, const std::wstring& parameters, CHandle& hRun) override;
};

// The elevated run's view of itself in a test: this test program, and the
// writers the test gives (none unless told).
class TestElevatedSelf : public IElevatedSelf {
public:
    void SetWriters(std::vector<UnsafeWriter> writers, DWORD dwError = ERROR_SUCCESS);
    CString Program() override;
    DWORD FindWriters(std::vector<UnsafeWriter>& writers) override;

private:
    std::mutex m_lock;
    std::vector<UnsafeWriter> m_writers;
    DWORD m_dwError = ERROR_SUCCESS;
};

class InProcessElevationRunner : public RecordingElevationRunner {
public:
    explicit InProcessElevationRunner(IElevatedOperations& operations) : m_operations(operations) {}
    BOOL ExitCode(HANDLE hRun, DWORD& dwExitCode) override { return ::GetExitCodeThread(hRun, &dwExitCode); }
    DWORD ProcessId(HANDLE) override { return ::GetCurrentProcessId(); }

    TestElevatedSelf& Self() { return m_self; }
    // Runs on the run's own thread before the operation (true) and after it
    // (false): the test answers the boxes the elevated run shows there.
    void SetThreadHook(std::function<void(bool)> onThread) { m_onThread = std::move(onThread); }

protected:
    DWORD Run(const std::wstring& executable, const std::wstring& parameters, CHandle& hRun) override;

private:
    IElevatedOperations& m_operations;
    TestElevatedSelf m_self;
    std::function<void(bool)> m_onThread;
};

// Installs a runner for the lifetime of the object.
class ScopedElevationRunner {
public:
    explicit ScopedElevationRunner(IElevationRunner& runner) { SetElevationRunner(&runner); }
    ~ScopedElevationRunner() { SetElevationRunner(nullptr); }
    ScopedElevationRunner(const ScopedElevationRunner&) = delete;
    ScopedElevationRunner& operator=(const ScopedElevationRunner&) = delete;
};

}  // namespace testsupport
