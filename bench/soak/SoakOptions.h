// The soak benchmark's command line.
#pragma once

#include <string>

namespace soak {

struct Options {
    int nNormalCycles = 200;    // Normal-mode Start/Stop cycles
    int nSwitches = 20;         // switches to Service and back, one service cycle each
    int nSampleEvery = 20;      // Normal cycles between two samples
    int nMaxFailures = 10;      // failed cycles after which the run stops
    unsigned nStepSeconds = 30;   // bound of every wait for the program, the port or the service
    std::wstring program;       // depotwarden.exe to copy (Windows path)
    std::wstring server;        // svnserve.exe to copy beside it (Windows path)
};

// Parses argv; false with a message in error (or the usage) when it cannot.
bool ParseOptions(int argc, wchar_t** argv, Options& options, std::wstring& error);

const wchar_t* Usage();

}  // namespace soak
