// soak_bench: whether the program's handles and memory stay flat over many
// operations. It drives the real depotwarden.exe from outside as a person
// does: Normal-mode Start/Stop cycles, then switches to Service and back
// with one service Start/Stop each; every cycle is checked to serve with the
// real `svn ls` before its Stop. The program's handle count (its entries in
// the system handle table), committed memory (PagefileUsage), threads and
// GUI objects are sampled before, between and after, and printed as a table
// with the growth per cycle. It asserts nothing; a failed cycle is reported
// and the run goes on (or stops cleanly after too many).
//
//   soak_bench.exe [--normal 200] [--switches 20] [--sample-every 20] ...
//
// It stores the program's settings and creates the "svnserve" service, so it
// refuses to run where either exists; tools/bench-soak.sh runs it in a Wine
// prefix of its own.
#include <windows.h>

#include <cstdio>
#include <string>

#include "ProgramSession.h"
#include "SoakCycles.h"
#include "SoakOptions.h"
#include "SoakReport.h"
#include "SoakWorld.h"
#include "UnixPath.h"

using namespace soak;

namespace {

// The program settles for a moment before each sample, so that what an
// operation frees a little later (a wait, a thread) is not counted.
constexpr DWORD kSettleMs = 500;

double SecondsSince(DWORD dwStart)
{
    return (::GetTickCount() - dwStart) / 1000.0;
}

void Say(const std::wstring& text)
{
    std::fwprintf(stderr, L"soak_bench: %ls\n", text.c_str());
    std::fflush(stderr);
}

std::string WineVersion()
{
    using GetVersionFn = const char*(CDECL*)();
    HMODULE hNtdll = ::GetModuleHandleW(L"ntdll.dll");
    auto pfn = reinterpret_cast<GetVersionFn>(
        reinterpret_cast<void*>(hNtdll != nullptr ? ::GetProcAddress(hNtdll, "wine_get_version") : nullptr));
    return pfn != nullptr ? std::string("Wine ") + pfn() : std::string("Windows");
}

class SoakRun {
public:
    SoakRun(const Options& options, ProgramSession& program, const SoakWorld& world)
        : m_options(options),
          m_program(program),
          m_cycles(program, world, options.nStepSeconds * 1000),
          m_dwStart(::GetTickCount())
    {
    }

    void Run()
    {
        TakeSample(Phase::Before);
        const DWORD dwNormalStart = ::GetTickCount();
        for (int i = 1; i <= m_options.nNormalCycles && !Stopped(); ++i) {
            m_nNormalDone = i;
            Check(L"Normal cycle " + std::to_wstring(i), m_cycles.StartServeStop(false));
            if (Stopped()) break;
            if (i % m_options.nSampleEvery == 0 || i == m_options.nNormalCycles) {
                TakeSample(Phase::Normal);
                Say(L"Normal cycle " + std::to_wstring(i) + L" of " + std::to_wstring(m_options.nNormalCycles));
            }
        }
        const double dNormalSeconds = SecondsSince(dwNormalStart);
        const DWORD dwSwitchStart = ::GetTickCount();
        for (int i = 1; i <= m_options.nSwitches && !Stopped(); ++i) {
            m_nSwitchesDone = i;
            Check(L"switch " + std::to_wstring(i), m_cycles.SwitchToServiceAndBack());
            if (Stopped()) break;
            TakeSample(Phase::Switch);
            Say(L"switch " + std::to_wstring(i) + L" of " + std::to_wstring(m_options.nSwitches));
        }
        m_report.SetProgress(m_nNormalDone, dNormalSeconds, m_nSwitchesDone, SecondsSince(dwSwitchStart));
        if (m_program.Running()) TakeSample(Phase::After);
    }

    const SoakReport& Report() const { return m_report; }
    int SvnRetries() const { return m_cycles.SvnRetries(); }

private:
    bool Stopped() const { return !m_stopped.empty(); }

    void Stop(const std::wstring& reason)
    {
        m_stopped = reason;
        m_report.SetStopped(reason);
        Say(L"stopping the run: " + reason);
    }

    // Records a failed cycle and brings the program back to where the next
    // cycle begins, or stops the run.
    void Check(const std::wstring& cycle, const std::wstring& failure)
    {
        if (failure.empty()) return;
        Say(cycle + L" failed: " + failure);
        m_report.AddFailure(Failure{cycle, failure});
        std::wstring reason;
        if (!m_cycles.Recover(reason)) {
            Stop(L"after " + cycle + L": " + reason);
        } else if (static_cast<int>(m_report.Failures().size()) >= m_options.nMaxFailures) {
            Stop(std::to_wstring(m_report.Failures().size()) + L" failed cycles");
        }
    }

    void TakeSample(Phase phase)
    {
        ::Sleep(kSettleMs);
        m_program.WaitUntilIdle(m_options.nStepSeconds * 1000);
        m_report.Add(Sample{phase, m_nNormalDone, m_nSwitchesDone, SecondsSince(m_dwStart),
                            testsupport::ReadProcessResources(m_program.Handle(), m_program.Id())});
    }

    const Options& m_options;
    ProgramSession& m_program;
    SoakCycles m_cycles;
    SoakReport m_report;
    DWORD m_dwStart;
    int m_nNormalDone = 0;
    int m_nSwitchesDone = 0;
    std::wstring m_stopped;
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    Options options;
    std::wstring error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fwprintf(stderr, L"%ls", error.c_str());
        return 2;
    }
    if (!SoakWorld::CheckNothingInstalled(error)) {
        Say(error);
        return 2;
    }
    // Declared first, so it is torn down last: the program ends before the
    // service, the settings and the folder go.
    SoakWorld world;
    if (!world.Prepare(options.program, options.server, error)) {
        Say(error);
        return 2;
    }
    ProgramSession program;
    if (!program.Start(world.ProgramPath(), world.Folder(), options.nStepSeconds * 1000, error)) {
        Say(error);
        return 1;
    }
    Say(L"program " + world.ProgramPath() + L" (process " + std::to_wstring(program.Id()) + L"), server " +
        options.server + L", port " + std::to_wstring(world.Port()));

    SoakRun run(options, program, world);
    run.Run();
    const bool bEndedByItself = !program.Running();
    program.End();

    std::wstring heading = L"Depotwarden soak, " + WideOfUtf8(WineVersion()) + L"; server " + options.server +
                           L"\nprogram " + options.program;
    run.Report().Print(heading, options.nNormalCycles, options.nSwitches);
    if (run.SvnRetries() > 0) {
        std::wprintf(L"svn ls failed once and succeeded when tried again: %d times\n", run.SvnRetries());
    }
    if (bEndedByItself) std::wprintf(L"The program ended during the run.\n");
    std::fflush(stdout);
    return run.Report().Failures().empty() && !bEndedByItself ? 0 : 1;
}
