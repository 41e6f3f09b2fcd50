// svnserve.exe stand-in for the tests: a Windows console program that takes
// the options Depotwarden passes to svnserve.exe and serves the repositories
// with Debian's /usr/bin/svnserve underneath Wine.
//
// The tests of serving use the real svnserve.exe that the build makes
// (tools/build-svnserve.sh). The stand-in stays for what the real server
// cannot be made to do on request: never greet, answer late, end with a
// chosen exit code and text at a chosen moment, and log every command line it
// was started with; and for the dialog tests, which use it throughout.
//
//   svnserve -d [-r DIR] [--listen-port P] [--listen-host H] [--log-file F]
//       Runs "/usr/bin/svnserve --foreground -d -r <Linux path of DIR>
//       --listen-port P --listen-host 127.0.0.1 [--log-file <Linux path of F>]"
//       (P defaults to 3690; the host asked for is ignored, it always binds
//       the loopback address),
//       copies the server's standard error to its own as it arrives and exits
//       with the server's exit code. When this process ends in any way, the
//       Linux server is ended within about half a second.
//   svnserve --service [-r DIR] [--listen-port P] [--listen-host H] [--log-file F]
//       The same as a SERVICE_WIN32_OWN_PROCESS service: START_PENDING (wait
//       hint 0, checkpoint 0, never updated), RUNNING accepting STOP once
//       127.0.0.1:P accepts a connection, STOP_PENDING and STOPPED (exit code
//       0) on SERVICE_CONTROL_STOP. A server that ends by itself, a start
//       that fails, or no connection within 30 seconds also give STOPPED
//       with exit code 0, as svnserve.exe reports. Outside the service
//       manager it prints an error and exits with 1.
//   Without a mode, with two modes or with an unknown option it prints
//   svnserve's error text to standard error and exits with 1.
//
// Every start, with or without arguments, appends its command line as one
// UTF-8 line to svnserve-standin.log beside the executable.
//
// Behaviours on request for -d and --service starts: the first line of
// svnserve-standin.mode beside the executable (no file means "normal"):
//   normal             as above
//   silent             no Linux server: listens on 127.0.0.1:P itself,
//                      accepts connections and never sends anything (a
//                      server that never greets); RUNNING once listening
//   exit CODE TEXT...  writes TEXT and a newline to standard error and exits
//                      at once with CODE; as a service, STOPPED without ever
//                      being RUNNING
//   delay MS           waits MS milliseconds, then behaves normally
// Any other first line is an error (message on standard error, exit code 1,
// STOPPED as a service).
#include "StandinFiles.h"
#include "StandinOptions.h"
#include "StandinRun.h"
#include "StandinServer.h"

#include <shellapi.h>

namespace {

const char kHelpText[] =
    "usage: svnserve [-d | --service] [options]\n"
    "Test stand-in of svnserve.exe, serving with the Linux svnserve.\n"
    "\n"
    "Valid options:\n"
    "  -d [--daemon]            : daemon mode\n"
    "  --service                : Windows service mode\n"
    "  -r [--root] ARG          : root of directory to serve\n"
    "  --listen-port ARG        : listen port. The default port is 3690.\n"
    "  --listen-host ARG        : accepted; the stand-in listens on 127.0.0.1\n"
    "  --log-file ARG           : svnserve log file\n";

void WriteStandardOutput(const std::string& bytes)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (!bytes.empty() && out != nullptr && out != INVALID_HANDLE_VALUE)
        WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

int PrintVersion()
{
    LinuxCommandResult result = RunLinuxCommand("LC_ALL=C.UTF-8 /usr/bin/svnserve --version", 10000);
    if (result.exitCode != 0) {
        WriteStandardError("svnserve: cannot run the Linux svnserve\n" + result.err);
        return 1;
    }
    WriteStandardOutput(result.out);
    return 0;
}

} // namespace

std::string InvalidBehaviourText(const StandinBehaviour& behaviour)
{
    return "svnserve: unknown behaviour '" + behaviour.invalidLine +
           "' in svnserve-standin.mode\n";
}

int wmain()
{
    const wchar_t* commandLine = GetCommandLineW();
    LogCommandLine(commandLine);

    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine, &argc);
    if (!argv) {
        WriteStandardError("svnserve: cannot read the command line\n");
        return 1;
    }
    StandinOptions options;
    std::string error;
    bool parsed = ParseStandinOptions(argc - 1, argv + 1, &options, &error);
    LocalFree(argv);
    if (!parsed) {
        WriteStandardError(error);
        return 1;
    }

    switch (options.mode) {
    case RunMode::Help:
        WriteStandardOutput(kHelpText);
        return 0;
    case RunMode::Version:
        return PrintVersion();
    case RunMode::Daemon:
        return RunDaemon(options, ReadBehaviour());
    case RunMode::Service:
        return RunService(options, ReadBehaviour());
    case RunMode::None:
        break;
    }
    return 1;
}
