// The figures of a soak run: the program's resources sampled at points of
// the run, the failed cycles, and the table printed from them, with the
// growth per cycle over the Normal cycles and over the switches.
#pragma once

#include <string>
#include <vector>

#include "ProcessResources.h"

namespace soak {

enum class Phase { Before, Normal, Switch, After };

struct Sample {
    Phase phase;
    int nNormalDone;    // Normal cycles done when it was taken
    int nSwitchesDone;  // switches done when it was taken
    double seconds;     // since the run began
    testsupport::ProcessResources resources;
};

struct Failure {
    std::wstring cycle;  // "Normal cycle 37", "switch 4"
    std::wstring what;
};

class SoakReport {
public:
    void Add(const Sample& sample) { m_samples.push_back(sample); }
    void AddFailure(const Failure& failure) { m_failures.push_back(failure); }
    const std::vector<Failure>& Failures() const { return m_failures; }
    void SetStopped(const std::wstring& reason) { m_stopped = reason; }
    // The cycles run (failed ones included) and how long each phase took.
    void SetProgress(int nNormalDone, double dNormalSeconds, int nSwitchesDone, double dSwitchSeconds)
    {
        m_nNormalDone = nNormalDone;
        m_dNormalSeconds = dNormalSeconds;
        m_nSwitchesDone = nSwitchesDone;
        m_dSwitchSeconds = dSwitchSeconds;
    }

    // Prints the table to standard output.
    void Print(const std::wstring& heading, int nNormalPlanned, int nSwitchesPlanned) const;

private:
    void PrintGrowth(const wchar_t* label, Phase phase, bool bSwitches) const;

    std::vector<Sample> m_samples;
    std::vector<Failure> m_failures;
    std::wstring m_stopped;
    int m_nNormalDone = 0;
    double m_dNormalSeconds = 0;
    int m_nSwitchesDone = 0;
    double m_dSwitchSeconds = 0;
};

}  // namespace soak
