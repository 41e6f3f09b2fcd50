#include "ProcStats.h"

#include <cstdlib>
#include <sstream>

#include "LinuxCommand.h"

namespace {

constexpr unsigned long kShellTimeoutMs = 30000;

// A shell pattern that matches the text literally.
std::string GlobLiteral(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\' || c == '"' || c == '$' || c == '`') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

}  // namespace

long ClockTicksPerSecond()
{
    LinuxCommandResult r = RunLinuxCommand("getconf CLK_TCK", kShellTimeoutMs);
    long n = std::strtol(r.out.c_str(), nullptr, 10);
    return n > 0 ? n : 100;
}

std::vector<unsigned long> FindLinuxPids(const std::vector<std::string>& texts)
{
    std::string pattern = "*";
    for (const std::string& text : texts) pattern += GlobLiteral(text) + "*";
    const std::string script =
        "for p in /proc/[0-9]*; do c=$(tr '\\0' ' ' < \"$p/cmdline\" 2>/dev/null) || continue; "
        "case \"$c\" in " + pattern + ") echo \"${p#/proc/}\";; esac; done";
    LinuxCommandResult r = RunLinuxCommand(script, kShellTimeoutMs);
    std::vector<unsigned long> pids;
    std::istringstream in(r.out);
    unsigned long pid = 0;
    while (in >> pid) pids.push_back(pid);
    return pids;
}

std::map<unsigned long, ProcCounters> ReadCounters(const std::vector<unsigned long>& pids)
{
    std::string list;
    for (unsigned long pid : pids) list += " " + std::to_string(pid);
    // Fields of /proc/PID/stat after "pid (comm) ": state is the first, utime
    // the 12th and stime the 13th (fields 14 and 15 of the whole line).
    const std::string script =
        "for p in" + list + "; do [ -r /proc/$p/stat ] || continue; "
        "set -- $(sed 's/^.*) //' /proc/$p/stat); ut=${12}; st=${13}; "
        "all=$(awk '/^voluntary_ctxt_switches/{v+=$2} /^nonvoluntary_ctxt_switches/{n+=$2; t++} "
        "END{print v+0, n+0, t+0}' /proc/$p/task/*/status 2>/dev/null); "
        "main=$(awk '/^voluntary_ctxt_switches/{v=$2} /^nonvoluntary_ctxt_switches/{n=$2} END{print v+0, n+0}' "
        "/proc/$p/status); "
        "echo $p $ut $st $all $main; done";
    LinuxCommandResult r = RunLinuxCommand(script, kShellTimeoutMs);
    std::map<unsigned long, ProcCounters> result;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        unsigned long pid = 0;
        unsigned long long ut = 0, st = 0;
        ProcCounters c;
        if (fields >> pid >> ut >> st >> c.voluntary >> c.involuntary >> c.threads >> c.mainVoluntary >>
            c.mainInvoluntary) {
            c.cpuTicks = ut + st;
            result[pid] = c;
        }
    }
    return result;
}
