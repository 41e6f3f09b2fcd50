// Running Linux commands from a Windows program under Wine.
//
// Wine starts a Linux executable detached: CreateProcessW gives no process
// handle and pid 0, and Windows pipes cannot become its standard streams
// (only handles backed by a Linux descriptor, such as files). These helpers
// work around that with a small /bin/sh wrapper and a private temporary
// folder (under GetTempPathW) per command:
//
//   cmd.sh      the command line, run as "setsid /bin/sh cmd.sh", so the
//               command and everything it starts form one process group
//   out, err    its standard output and standard error (stdin is /dev/null)
//   rc          its exit status, written once it has ended (128+N when it
//               was ended by signal N)
//   stop        created by Stop(); the wrapper then sends SIGTERM to the
//               process group and SIGKILL two seconds later
//
// The wrapper also watches the Windows process that started it (by its Linux
// pid and start time; it finds that process as the holder of the file "owner"
// that Start() keeps open in the folder): when that process is gone,
// because it exited or was terminated, the command's process group is ended
// within about half a second and the temporary folder is removed. (A wrapper
// that cannot find its owner does not run the command: exit code 126 and a
// message on standard error.) When the
// command ends by itself, whatever it left running in its process group is
// ended too. After reporting rc the wrapper stays until the owner has removed
// the folder (the LinuxProcess destructor does) or has ended, and then removes
// the folder itself. A command cannot outlive its owner, nor leave helpers
// or files behind.
//
// PATH is set to the usual system folders; the rest of the environment is the
// Linux environment the Wine process was started with.
#pragma once

#include <windows.h>
#include <string>

// Quotes one argument for /bin/sh: 'it'\''s' for it's, '' for an empty one.
std::string ShellQuote(const std::string& utf8Arg);
std::string ShellQuote(const std::wstring& arg);

// Exit code when none is known (the command could not be started, or its
// wrapper disappeared without reporting one).
const int kNoLinuxExitCode = -1;

struct LinuxCommandResult {
    bool started = false;    // the wrapper shell could be launched
    bool timedOut = false;   // it did not end in time and was stopped
    int exitCode = kNoLinuxExitCode;
    std::string out;         // standard output, raw bytes
    std::string err;         // standard error, raw bytes
    std::wstring failure;    // why it could not be started
};

// Runs commandLine with /bin/sh (it is a shell command line: quote
// arguments with ShellQuote) and waits up to timeoutMs for it. On timeout the
// command is stopped as by LinuxProcess::Stop and timedOut is set.
LinuxCommandResult RunLinuxCommand(const std::string& commandLine, DWORD timeoutMs);

// A Linux command running in the background. Not thread-safe: use one object
// from one thread at a time.
class LinuxProcess {
public:
    LinuxProcess() = default;
    // Stops the command if it still runs (bounded, see Stop) and removes the
    // temporary folder.
    ~LinuxProcess();
    LinuxProcess(const LinuxProcess&) = delete;
    LinuxProcess& operator=(const LinuxProcess&) = delete;

    // Starts the shell command line. False (see Failure()) when not under
    // Wine, when the temporary folder cannot be made or the shell not
    // launched. One Start per object.
    bool Start(const std::string& commandLine);

    // True while the command runs. False once it has ended (ExitCode() is
    // then valid), when it never started, or when its wrapper shell vanished.
    bool IsRunning();

    // Waits up to timeoutMs for the command to end; true when it has ended.
    bool WaitForExit(DWORD timeoutMs);

    // Asks the wrapper to end the command (SIGTERM to its process group,
    // SIGKILL after two seconds) and waits up to timeoutMs for that; true
    // when it is no longer running.
    bool Stop(DWORD timeoutMs = 5000);

    int ExitCode() const { return m_exitCode; }

    // Bytes the command wrote to its standard error / output since the last
    // call (everything so far on the first call). Works while it runs and
    // after it has ended.
    std::string ReadNewError();
    std::string ReadNewOutput();

    const std::wstring& Failure() const { return m_failure; }

private:
    std::wstring FilePath(const wchar_t* name) const;
    bool ReadExitCode();
    bool WrapperAlive();
    std::string ReadNew(const wchar_t* name, unsigned long long& offset);
    void RemoveFolder();

    std::wstring m_folder;          // Windows path of the temporary folder, with '\'
    HANDLE m_ownerFile = INVALID_HANDLE_VALUE;  // "owner", held while the object lives
    bool m_started = false;
    bool m_finished = false;
    int m_exitCode = kNoLinuxExitCode;
    DWORD m_startTick = 0;
    unsigned long m_wrapperPid = 0;
    unsigned long long m_wrapperStart = 0;
    unsigned long long m_outOffset = 0;
    unsigned long long m_errOffset = 0;
    std::wstring m_failure;
};

// Start time (in clock ticks since boot, field 22 of /proc/PID/stat) of the
// Linux process pid, read through Wine's view of /proc; *linuxPid receives
// the pid found in the file. False when the process does not exist or is a
// zombie. Mind that under Wine the wineserver opens files on behalf of its
// clients: /proc/self opened through a Windows handle is the wineserver, so
// a Windows process cannot learn its own Linux pid this way.
bool LinuxProcessIdentity(unsigned long pid, unsigned long* linuxPid,
                          unsigned long long* startTime);
