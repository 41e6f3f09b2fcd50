// What Linux counts for a Wine process: its CPU time and context switches,
// read from /proc through a shell (the program runs under Wine).
#pragma once

#include <map>
#include <string>
#include <vector>

struct ProcCounters {
    unsigned long long cpuTicks = 0;         // utime + stime of all threads, in clock ticks
    unsigned long long voluntary = 0;        // context switches, summed over all threads
    unsigned long long involuntary = 0;
    unsigned long long mainVoluntary = 0;    // the main thread's own (/proc/PID/status)
    unsigned long long mainInvoluntary = 0;
    unsigned threads = 0;
};

// Clock ticks per second of the CPU times (USER_HZ); 100 when unknown.
long ClockTicksPerSecond();

// Linux pids of the processes whose command line (arguments joined with
// blanks) contains every one of the texts, in order.
std::vector<unsigned long> FindLinuxPids(const std::vector<std::string>& texts);

// The counters of the processes, read in one pass; a pid that is gone is missing.
std::map<unsigned long, ProcCounters> ReadCounters(const std::vector<unsigned long>& pids);
