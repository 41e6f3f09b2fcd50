#include "Throughput.h"

#include <cstdio>
#include <cstdlib>

#include "LinuxCommand.h"
#include "UnixPath.h"

namespace bench {

namespace {

constexpr DWORD kCommandTimeoutMs = 600000;

// Runs the script, whose last line of output is the elapsed time in
// nanoseconds; -1 when it failed.
double TimedScript(const std::string& script)
{
    LinuxCommandResult r = RunLinuxCommand(script, kCommandTimeoutMs);
    if (!r.started || r.exitCode != 0) {
        std::fprintf(stderr, "bench: %s%s", r.out.c_str(), r.err.c_str());
        return -1;
    }
    const size_t end = r.out.find_last_not_of("\r\n");
    if (end == std::string::npos) return -1;
    const size_t begin = r.out.find_last_of('\n', end);
    const std::string last = r.out.substr(begin == std::string::npos ? 0 : begin + 1, end + 1);
    return std::strtod(last.c_str(), nullptr) / 1e6;
}

std::string Url(unsigned port, const std::string& repository)
{
    return ShellQuote("svn://127.0.0.1:" + std::to_string(port) + "/" + repository);
}

}  // namespace

bool MakeLargeRepository(const std::wstring& root, const std::string& name, int nFiles)
{
    const std::string repo = UnixPathOf(root) + "/" + name;
    const std::string script =
        "set -e; repo=" + ShellQuote(repo) + "; n=" + std::to_string(nFiles) +
        "; tree=$(mktemp -d); trap 'rm -rf \"$tree\"' EXIT; "
        "for ((i = 0; i < n; i++)); do d=\"$tree/trunk/dir$((i / 100))\"; "
        "[[ -d $d ]] || mkdir -p \"$d\"; printf 'file %d of the benchmark\\n' \"$i\" > \"$d/file$i.txt\"; done; "
        "svnadmin create \"$repo\"; svn import -q -m 'files for the benchmark' \"$tree\" \"file://$repo\"";
    LinuxCommandResult r = RunLinuxCommand("bash -c " + ShellQuote(script), kCommandTimeoutMs);
    if (!r.started || r.exitCode != 0) {
        std::fprintf(stderr, "bench: cannot make the repository %s: %s%s\n", name.c_str(), r.out.c_str(),
                     r.err.c_str());
        return false;
    }
    return true;
}

double TimeCheckout(unsigned port, const std::string& repository)
{
    return TimedScript("set -e; wc=$(mktemp -d); trap 'rm -rf \"$wc\"' EXIT; t0=$(date +%s%N); "
                       "svn checkout -q --non-interactive " + Url(port, repository) + " \"$wc/wc\"; "
                       "t1=$(date +%s%N); echo $((t1 - t0))");
}

double TimeParallelLs(unsigned port, const std::string& repository, int nClients)
{
    return TimedScript("set -e; t0=$(date +%s%N); pids=''; for i in $(seq " + std::to_string(nClients) +
                       "); do svn ls --non-interactive " + Url(port, repository) +
                       " >/dev/null & pids=\"$pids $!\"; done; for p in $pids; do wait $p; done; "
                       "t1=$(date +%s%N); echo $((t1 - t0))");
}

}  // namespace bench
