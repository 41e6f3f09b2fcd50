// Where the start-up's time goes: the time stamps that the program and the
// floors keep of their steps when DEPOTWARDEN_STARTUP_TRACE names a file,
// read back after each measured start, taken from the launch and printed as
// medians beside each other.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bench {

class StartupSteps {
public:
    // Names the trace file in the environment the measured programs inherit.
    static void EnableTrace(const std::wstring& path);
    static const std::wstring& TracePath();
    // Removes the trace file before a start, so that a program that writes
    // none is not credited with the previous one's.
    static void ClearTrace();

    // Reads the trace file of a start launched at t0 (NowMs).
    void Read(double t0);
    // The steps as a table: the program's steps in the order of their
    // medians, each beside the floor's time of the same step ("-" when the
    // floor has no such step).
    static void Print(const StartupSteps& program, const StartupSteps& floor, double programDialogMs,
                      double floorDialogMs, double programTrayMs, double floorTrayMs);

    // The steps whose name begins with prefix, alone (no floor has them).
    static void PrintAlone(const char* pszTitle, const StartupSteps& steps, const char* pszPrefix);

private:
    std::map<std::string, std::vector<double>> m_samples;
    std::vector<std::string> m_order;  // the steps seen
};

}  // namespace bench
