// idle_bench: what the running program costs while it sits idle in the tray
// with a running server, beside a minimal dialog program (the floor) and two
// dialogs that poll the service manager on a timer, all idle at the same
// time under the same Wine; and how fast the program shows a server that was
// killed (Normal run mode) or stopped through the service manager (Service
// run mode) as stopped. Prints a table; asserts nothing.
//
//     idle_bench.exe [--idle SECONDS] [--rounds N]
//
// Run it in a Wine prefix of its own with tools/bench-idle.sh.
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "BenchSetup.h"
#include "ChildProcess.h"
#include "DialogProbe.h"
#include "ProcStats.h"
#include "Services.h"
#include "UnixPath.h"
#include "resource.h"

namespace {

struct Options {
    DWORD dwIdleSeconds = 30;
    int nRounds = 5;
};

double NowMs()
{
    static LARGE_INTEGER s_frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(s_frequency.QuadPart);
}

// Polls every millisecond until the condition holds; false when the time is up.
template <typename Condition>
bool PollUntil(Condition condition, DWORD dwTimeoutMs)
{
    const double dStart = NowMs();
    while (!condition()) {
        if (NowMs() - dStart > dwTimeoutMs) return false;
        ::Sleep(1);
    }
    return true;
}

bool Fail(const std::wstring& text)
{
    std::fwprintf(stderr, L"idle_bench: %ls\n", text.c_str());
    return false;
}

// A program started by the benchmark; ended (politely first) when the object goes.
struct Program {
    PROCESS_INFORMATION pi = {};
    UINT nEndMessage = WM_CLOSE;  // posted to its dialog to end it
    WPARAM endParam = 0;

    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() { End(); }

    void End()
    {
        if (pi.hProcess == nullptr) return;
        if (HWND hDlg = FindDialogOf(pi.dwProcessId)) ::PostMessageW(hDlg, nEndMessage, endParam, 0);
        if (::WaitForSingleObject(pi.hProcess, 15000) != WAIT_OBJECT_0) ::TerminateProcess(pi.hProcess, 1);
        ::CloseHandle(pi.hProcess);
        ::CloseHandle(pi.hThread);
        pi = PROCESS_INFORMATION();
    }
};

// One program measured while idle.
struct Measured {
    std::wstring name;
    std::wstring commandLine;
    std::vector<std::string> pidTexts;  // identifies its Linux process
    Program program;
    unsigned long linuxPid = 0;
    ProcCounters before, after;
};

// min / median / max of a series, in milliseconds.
std::wstring Summary(std::vector<double> values)
{
    if (values.empty()) return L"no figures";
    std::sort(values.begin(), values.end());
    wchar_t sz[128];
    std::swprintf(sz, 128, L"min %.1f  median %.1f  max %.1f ms (%u rounds)", values.front(),
                  values[values.size() / 2], values.back(), static_cast<unsigned>(values.size()));
    return sz;
}

// Everything the run made, removed however it ends.
struct Cleanup {
    BenchFolder* pBench = nullptr;
    bool bService = false;
    ~Cleanup()
    {
        if (bService) testsupport::RemoveTestService();
        RemoveSettings();
        if (pBench != nullptr) RemoveFolder(*pBench);
    }
};

bool MeasureIdle(const BenchFolder& bench, const Options& options, const std::wstring& floorExe)
{
    const std::string tag = "dwbench-" + std::to_string(::GetCurrentProcessId());
    std::vector<Measured> programs(4);
    programs[0].name = L"depotwarden.exe, server running";
    programs[0].commandLine = L"\"" + bench.appExe + L"\"";
    programs[0].pidTexts = {Utf8Of(bench.folder.substr(bench.folder.find_last_of(L'\\') + 1)), "depotwarden.exe"};
    const wchar_t* floorNames[] = {L"minimal dialog (floor)", L"dialog polling the service every 2 s",
                                   L"dialog polling the service every 500 ms"};
    const wchar_t* floorArgs[] = {L"", L" --poll 2000", L" --poll 500"};
    for (int i = 0; i < 3; ++i) {
        Measured& m = programs[1 + i];
        m.name = floorNames[i];
        const std::string floorTag = tag + "-" + std::to_string(i);
        m.commandLine = L"\"" + floorExe + L"\" --tag " + WideOfUtf8(floorTag) + floorArgs[i];
        m.pidTexts = {floorTag};
    }

    // The program first: it starts the server and hides into the tray.
    Measured& app = programs[0];
    app.program.nEndMessage = WM_COMMAND;
    app.program.endParam = ID_TRAY_EXIT;
    if (!Launch(app.commandLine, bench.folder, app.program.pi)) return Fail(L"cannot start " + app.commandLine);
    if (!WaitForGreeting(bench.port, 60000)) return Fail(L"the program's server does not answer");
    HWND hDlg = nullptr;
    PollUntil([&] { return (hDlg = FindDialogOf(app.program.pi.dwProcessId)) != nullptr; }, 10000);
    if (hDlg == nullptr || !PollUntil([&] { return ControlEnabled(hDlg, IDC_STOP); }, 10000)) {
        return Fail(L"the program's dialog does not show the running server");
    }
    for (size_t i = 1; i < programs.size(); ++i) {
        if (!Launch(programs[i].commandLine, L"", programs[i].program.pi)) return Fail(L"cannot start the floor");
        ::WaitForInputIdle(programs[i].program.pi.hProcess, 10000);
    }
    ::Sleep(2000);  // start-up work done

    std::vector<unsigned long> pids;
    for (Measured& m : programs) {
        std::vector<unsigned long> found = FindLinuxPids(m.pidTexts);
        if (found.size() != 1) {
            return Fail(L"expected one Linux process for \"" + m.name + L"\", found " + std::to_wstring(found.size()));
        }
        m.linuxPid = found[0];
        pids.push_back(m.linuxPid);
    }

    std::map<unsigned long, ProcCounters> before = ReadCounters(pids);
    const double dStart = NowMs();
    ::Sleep(options.dwIdleSeconds * 1000);
    std::map<unsigned long, ProcCounters> after = ReadCounters(pids);
    const double dSeconds = (NowMs() - dStart) / 1000.0;
    const bool bServerUp = WaitForGreeting(bench.port, 5000);

    const long nTicks = ClockTicksPerSecond();
    std::wprintf(L"\nIdle for %.1f s, all four at the same time under the same Wine (server %ls at the end):\n\n",
                 dSeconds, bServerUp ? L"answering" : L"NOT answering");
    std::wprintf(L"  %-42ls %8ls %9ls %9ls %10ls %8ls\n", L"program", L"CPU ms", L"vol. cs", L"invol. cs",
                 L"main vol.", L"threads");
    for (const Measured& m : programs) {
        const ProcCounters& b = before[m.linuxPid];
        const ProcCounters& a = after[m.linuxPid];
        std::wprintf(L"  %-42ls %8.0f %9llu %9llu %10llu %8u\n", m.name.c_str(),
                     static_cast<double>(a.cpuTicks - b.cpuTicks) * 1000.0 / nTicks, a.voluntary - b.voluntary,
                     a.involuntary - b.involuntary, a.mainVoluntary - b.mainVoluntary, a.threads);
    }
    std::wprintf(L"\n  CPU ms: utime+stime of the Linux process (resolution %ld ms); vol./invol. cs: context\n"
                 L"  switches summed over all its threads; main vol.: those of the main thread alone\n"
                 L"  (/proc/PID/status); threads: at the end.\n",
                 1000 / nTicks);

    for (size_t i = 1; i < programs.size(); ++i) programs[i].program.End();

    // Kill the server child and time until the dialog shows it stopped.
    std::vector<double> exitSeen, shownStopped;
    for (int nRound = 0; nRound < options.nRounds; ++nRound) {
        const std::vector<DWORD> children = testsupport::ChildProcessesOf(app.program.pi.dwProcessId, L"svnserve.exe");
        HANDLE hChild = children.empty() ? nullptr
                                         : ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, children.front());
        if (hChild == nullptr) return Fail(L"no server child to kill");
        double dExit = -1;
        const double dKill = NowMs();
        ::TerminateProcess(hChild, 1);
        const bool bShown = PollUntil(
            [&] {
                if (dExit < 0 && ::WaitForSingleObject(hChild, 0) == WAIT_OBJECT_0) dExit = NowMs();
                return ControlEnabled(hDlg, IDC_START) && !ControlEnabled(hDlg, IDC_STOP);
            },
            10000);
        const double dShown = NowMs();
        ::CloseHandle(hChild);
        if (!bShown) return Fail(L"the dialog did not show the killed server stopped within 10 s");
        if (dExit < 0) dExit = dShown;
        exitSeen.push_back(dExit - dKill);
        shownStopped.push_back(dShown - dKill);
        // Start it again from the dialog for the next round, once the port
        // is free: the Linux server under the stand-in ends a moment after it.
        if (nRound + 1 < options.nRounds) {
            if (!WaitForPortClosed(bench.port, 10000) || !SendButtonClick(hDlg, IDC_START, 30000) ||
                !PollUntil([&] { return ControlEnabled(hDlg, IDC_STOP); }, 30000) ||
                !WaitForGreeting(bench.port, 10000)) {
                return Fail(L"the server did not start again");
            }
            ::Sleep(500);
        }
    }
    std::wprintf(L"\nNormal run mode, server child killed (TerminateProcess) until the dialog shows it stopped:\n");
    std::wprintf(L"  process ended (seen by a wait here): %ls\n", Summary(exitSeen).c_str());
    std::wprintf(L"  dialog shows stopped:                %ls\n", Summary(shownStopped).c_str());

    app.program.End();
    return true;
}

bool MeasureServiceStop(const BenchFolder& bench, const Options& options, Cleanup& cleanup)
{
    if (!CreateBenchService(bench)) return Fail(L"cannot create the service");
    cleanup.bService = true;
    Program app;
    app.nEndMessage = WM_COMMAND;
    app.endParam = ID_TRAY_EXIT;
    PROCESS_INFORMATION& pi = app.pi;
    if (!Launch(L"\"" + bench.appExe + L"\"", bench.folder, pi)) return Fail(L"cannot start the program");
    HWND hDlg = nullptr;
    PollUntil([&] { return (hDlg = FindDialogOf(pi.dwProcessId)) != nullptr; }, 10000);
    if (hDlg == nullptr || !PollUntil([&] { return ControlEnabled(hDlg, IDC_START); }, 10000)) {
        return Fail(L"the program's dialog did not come up in the Service run mode");
    }
    ::Sleep(1000);

    std::vector<double> shownRunning, managerStopped, shownStopped;
    for (int nRound = 0; nRound < options.nRounds; ++nRound) {
        const double dStart = NowMs();
        if (!testsupport::StartTestService() || !PollUntil([&] { return ControlEnabled(hDlg, IDC_STOP); }, 30000)) {
            return Fail(L"the service did not start, or the dialog did not show it");
        }
        shownRunning.push_back(NowMs() - dStart);
        WaitForGreeting(bench.port, 10000);
        ::Sleep(500);

        double dManager = -1;
        const double dStop = NowMs();
        SendServiceStop();
        const bool bShown = PollUntil(
            [&] {
                if (dManager < 0 && testsupport::ServiceState() == SERVICE_STOPPED) dManager = NowMs();
                return ControlEnabled(hDlg, IDC_START) && !ControlEnabled(hDlg, IDC_STOP);
            },
            10000);
        const double dShown = NowMs();
        if (!bShown) {
            return Fail(L"the dialog did not show the stopped service within 10 s");
        }
        if (dManager < 0) dManager = dShown;
        managerStopped.push_back(dManager - dStop);
        shownStopped.push_back(dShown - dStop);
        PollUntil([] { return testsupport::ServiceState() == SERVICE_STOPPED; }, 10000);
        ::Sleep(500);
    }
    std::wprintf(L"\nService run mode, started and stopped through the service manager behind the program:\n");
    std::wprintf(L"  start asked until the dialog shows running: %ls\n", Summary(shownRunning).c_str());
    std::wprintf(L"  stop asked until the manager says stopped:  %ls\n", Summary(managerStopped).c_str());
    std::wprintf(L"  stop asked until the dialog shows stopped:  %ls\n", Summary(shownStopped).c_str());

    app.End();
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::wcscmp(argv[i], L"--idle") == 0) options.dwIdleSeconds = std::wcstoul(argv[++i], nullptr, 10);
        else if (std::wcscmp(argv[i], L"--rounds") == 0) options.nRounds = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
    }
    if (options.dwIdleSeconds == 0) options.dwIdleSeconds = 1;
    if (options.nRounds <= 0) options.nRounds = 1;
    if (!IsRunningUnderWine()) {
        Fail(L"reads /proc of its Wine processes: run it under Wine");
        return 2;
    }
    ::timeBeginPeriod(1);

    std::wstring error;
    if (!CheckNothingInstalled(error)) {
        Fail(error);
        return 2;
    }
    BenchFolder bench;
    Cleanup cleanup;
    cleanup.pBench = &bench;
    if (!PrepareFolder(bench, WindowsPathOf(DW_BENCH_APP_EXE), WindowsPathOf(DW_BENCH_STANDIN_EXE), error) ||
        !StoreSettings(bench, error)) {
        Fail(error);
        return 1;
    }
    std::wprintf(L"idle_bench: program %ls, stand-in server on 127.0.0.1:%u\n", bench.appExe.c_str(), bench.port);

    bool bOk = MeasureIdle(bench, options, WindowsPathOf(DW_BENCH_FLOOR_EXE));
    if (bOk) bOk = MeasureServiceStop(bench, options, cleanup);
    std::fflush(stdout);
    ::timeEndPeriod(1);
    return bOk ? 0 : 1;
}
