// Command line of the stand-in svnserve.exe: the subset of svnserve's options
// that Depotwarden passes, with svnserve's own error messages.
#pragma once

#include <string>

enum class RunMode { None, Daemon, Service, Help, Version };

struct StandinOptions {
    RunMode mode = RunMode::None;
    std::wstring root;            // -r / --root; empty: not given
    std::wstring listenHost;      // --listen-host; accepted, never used
    std::wstring logFile;         // --log-file; empty: not given
    unsigned short port = 3690;   // --listen-port
};

// Parses the arguments after the program name. On failure returns false and
// sets *errorText to what svnserve prints on standard error (one or more
// lines, each ending with '\n'); the exit code is then 1.
bool ParseStandinOptions(int argc, wchar_t** argv, StandinOptions* options,
                         std::string* errorText);
