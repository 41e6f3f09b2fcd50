// Where a backup run's time goes, for the backup benchmark. Kept only when
// the environment variable DEPOTWARDEN_BACKUP_TRACE names a file; the figures
// stay in memory and the command mode writes them to that file as it ends, so
// a normal run pays one environment look-up. Each line of the file is
// "ticks<TAB>count<TAB>name" in the performance counter's ticks (one clock
// for every process): for a step, the time spent in it over the run, summed
// over the threads that ran it, and how often it ran; for a point (count 0),
// the moment it was reached.
#pragma once

namespace backup_trace {

// Times one run of a step (a literal: only its address is kept) from its
// construction to its end. Callable from any thread.
class CStep {
public:
    explicit CStep(const char* pszStep);
    ~CStep();
    CStep(const CStep&) = delete;
    CStep& operator=(const CStep&) = delete;

private:
    const char* m_pszStep;
    long long m_nStart;
};

// Notes the moment the run reached this point (a literal); the first counts.
void Mark(const char* pszPoint);

// Writes the figures to the named file.
void Flush();

}  // namespace backup_trace
