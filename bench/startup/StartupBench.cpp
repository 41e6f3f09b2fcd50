// Start-up and latency of Depotwarden under the same Wine as its floors, in
// one run: launch to dialog and tray icon against a minimal dialog program
// built with the same compiler around Depotwarden's own resources (and, for
// comparison, around a two-control dialog with and without the manifest);
// Start to the server's greeting and the first successful `svn ls` against
// starting the same svnserve.exe directly; the
// service's start to SERVICE_RUNNING against StartService directly; the
// executable's size and the working set after start; and the throughput of
// the server once it runs (a checkout of a repository of a few thousand
// files, 20 parallel `svn ls`) through the program against the same server
// started by hand. The server is the real svnserve.exe that the build made
// (the test stand-in only in a build without it). Prints medians of several
// runs beside the targets, and where the start-up's time goes, step by step,
// from the time stamps that the program and the floor keep (StartupSteps.h);
// asserts nothing.
//
//   startup_bench.exe [--runs N] [--throughput-runs N] [--files N]
//
// It uses the program's settings (put back afterwards) and a service named
// "svnserve" of its own, so it refuses to run while Depotwarden runs or such
// a service exists. tools/bench-startup.sh runs it in a private prefix.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "BenchProcess.h"
#include "BenchSettings.h"
#include "ChildProcess.h"
#include "RealServer.h"
#include "Services.h"
#include "StandinServer.h"
#include "StartupSteps.h"
#include "TestEnvironment.h"
#include "Throughput.h"
#include "UnixPath.h"
#include "log/ServerLog.h"
#include "log/ServerLogLocation.h"
#include "server/ServerCommandLine.h"
#include "server/ServerGreeting.h"

using namespace bench;
using testsupport::ChildProcess;

namespace {

constexpr int kStartButton = 1005;  // IDC_START
constexpr int kStopButton = 1002;   // IDC_STOP
constexpr DWORD kStepTimeoutMs = 30000;
constexpr wchar_t kProgramCaption[] = L"Depotwarden";
constexpr wchar_t kFloorCaption[] = L"Floor dialog";
constexpr char kRepository[] = "bench";
constexpr char kLargeRepository[] = "large";
constexpr int kParallelClients = 20;

using Samples = std::vector<double>;

double Median(Samples s)
{
    if (s.empty()) return -1;
    std::sort(s.begin(), s.end());
    size_t n = s.size();
    return n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

std::wstring Quoted(const std::wstring& s)
{
    return L"\"" + s + L"\"";
}

// True when 127.0.0.1:port accepts a connection and greets like svnserve.
bool PortGreets(unsigned port)
{
    return ProbeServerGreeting(port, 2000) == GreetingReceived;
}

// A port nothing listens on, from a block chosen by process id.
unsigned NextFreePort()
{
    static unsigned s_next = 24000 + (::GetCurrentProcessId() % 300) * 20;
    while (testsupport::PortAccepts(s_next)) ++s_next;
    return s_next++;
}

bool WaitPortFree(unsigned port)
{
    const double t0 = NowMs();
    while (NowMs() - t0 < 15000) {
        if (!testsupport::PortAccepts(port)) return true;
        ::Sleep(20);
    }
    return false;
}

// The run folder, removed with everything in it at the end.
class RunFolder {
public:
    RunFolder() : m_path(testenv::MakeTempDir(L"bench-run")) {}
    ~RunFolder() { testenv::RemoveTree(m_path); }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

// The "svnserve" service for the length of the benchmark: created on
// construction, stopped and deleted on destruction.
class ScopedService {
public:
    explicit ScopedService(const std::wstring& binaryPath)
        : m_bCreated(testsupport::CreateTestService(binaryPath, SERVICE_DEMAND_START))
    {
    }
    ~ScopedService()
    {
        if (m_bCreated) testsupport::RemoveTestService();
    }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;
    bool Created() const { return m_bCreated; }

private:
    bool m_bCreated;
};

// Polls every millisecond until pred holds; the time from t0, or -1.
template <class Pred>
double TimeUntil(double t0, Pred pred, DWORD dwTimeoutMs = kStepTimeoutMs)
{
    while (NowMs() - t0 < dwTimeoutMs) {
        if (pred()) return NowMs() - t0;
        ::Sleep(1);
    }
    return -1;
}

struct Setup {
    std::wstring dir;      // the run folder
    std::wstring program;  // its copy of depotwarden.exe
    std::wstring floor;    // its copies of the floor dialog
    std::wstring styledFloor;
    std::wstring programFloor;
    std::wstring server;   // its svnserve.exe (the real one, else the stand-in)
    std::wstring root;     // the repository root
};

void Add(Samples& samples, double ms, const char* what)
{
    if (ms >= 0) {
        samples.push_back(ms);
    } else {
        std::fprintf(stderr, "bench: %s did not happen within %lu s\n", what, kStepTimeoutMs / 1000);
    }
}

// Launch to dialog and tray icon; the working set once the program idles.
struct StartupSamples {
    Samples dialog, tray, workingSet, peak;
    StartupSteps steps;  // the program's own time stamps
};

void MeasureStartup(const std::wstring& exe, const wchar_t* pszCaption, const Setup& setup, StartupSamples& out,
                    bool bRecord)
{
    ChildProcess child;
    StartupSteps::ClearTrace();
    const double t0 = NowMs();
    if (!child.Start(Quoted(exe), setup.dir)) {
        std::fprintf(stderr, "bench: cannot start %ls\n", exe.c_str());
        return;
    }
    StartTimes times = WaitForStart(child, pszCaption, t0, kStepTimeoutMs);
    if (bRecord) {
        Add(out.dialog, times.dialogMs, "dialog shown");
        Add(out.tray, times.trayMs, "tray icon added");
    }
    ::WaitForInputIdle(child.Handle(), 5000);
    ::Sleep(300);
    SIZE_T ws = 0, peak = 0;
    if (bRecord && WorkingSetOf(child.Handle(), ws, peak)) {
        out.workingSet.push_back(static_cast<double>(ws));
        out.peak.push_back(static_cast<double>(peak));
    }
    EndProgram(child, times.hDialog);
    if (bRecord) out.steps.Read(t0);
}

struct ServerSamples {
    Samples greet, svnLs, shown;
};

// Waits for the greeting, then for a successful svn ls, and records both
// from t0; shown, polled on a thread of its own meanwhile (an svn ls takes
// tens of milliseconds), is recorded too.
template <class Shown>
void MeasureServe(double t0, unsigned port, ServerSamples& out, Shown shown)
{
    double shownMs = -1;
    std::thread watcher([&] { shownMs = TimeUntil(t0, shown); });
    double greetMs = TimeUntil(t0, [&] { return PortGreets(port); });
    Add(out.greet, greetMs, "server greeting");
    double lsMs = greetMs < 0 ? -1 : TimeUntil(t0, [&] { return testsupport::SvnList(port, kRepository); });
    Add(out.svnLs, lsMs, "first svn ls");
    watcher.join();
    Add(out.shown, shownMs, "dialog shows running");
}

// The program started on a port of its own, its dialog up and Start clicked
// as a person does.
struct ClickedStart {
    ChildProcess child;
    HWND hDialog = nullptr;
    HWND hStop = nullptr;
    double t0 = -1;  // the moment of the click
};

constexpr DWORD kClickSettleMs = 300;

// Stores the port, starts the program and clicks Start once its dialog idles
// with Start enabled (the run mode taken); false when the program did not
// come up.
bool StartProgramAndClickStart(const Setup& setup, const SettingsScope& settings, unsigned port, ClickedStart& out)
{
    settings.StoreString(L"ListenPort", std::to_wstring(port));
    if (!out.child.Start(Quoted(setup.program), setup.dir)) return false;
    StartTimes times = WaitForStart(out.child, kProgramCaption, NowMs(), kStepTimeoutMs);
    if (times.hDialog == nullptr) {
        out.child.Kill();
        return false;
    }
    const HWND hStart = ::GetDlgItem(times.hDialog, kStartButton);
    if (TimeUntil(NowMs(), [&] { return ::IsWindowEnabled(hStart) != FALSE; }) < 0) {
        std::fprintf(stderr, "bench: Start was never enabled\n");
        EndProgram(out.child, times.hDialog);
        return false;
    }
    ::WaitForInputIdle(out.child.Handle(), 5000);
    // A person clicks some time after Start turns enabled; the start-up's
    // last steps after that (the backup line of the tray menu, Winsock
    // loading on a pool thread) are not the Start's time.
    ::Sleep(kClickSettleMs);
    out.hDialog = times.hDialog;
    out.hStop = ::GetDlgItem(times.hDialog, kStopButton);
    out.t0 = NowMs();
    PostClick(times.hDialog, kStartButton);
    return true;
}

void MeasureProgramStart(const Setup& setup, const SettingsScope& settings, ServerSamples& out)
{
    unsigned port = NextFreePort();
    ClickedStart run;
    if (!StartProgramAndClickStart(setup, settings, port, run)) return;
    MeasureServe(run.t0, port, out, [&] { return ::IsWindowEnabled(run.hStop) != FALSE; });
    EndProgram(run.child, run.hDialog);
    WaitPortFree(port);
}

// The command line the program gives the server in the Normal run mode,
// made by the program's own functions, its log included.
std::wstring ProgramCommandLine(const Setup& setup, unsigned port)
{
    CString line = BuildProcessCommandLine(setup.server.c_str(), setup.root.c_str(), std::to_wstring(port).c_str());
    CString logArgument;
    if (ServerArgumentPath(ServerLogPath(ServerLogNormal), logArgument)) line = AppendLogFileOption(line, logArgument);
    return line.GetString();
}

void MeasureDirectStart(const Setup& setup, ServerSamples& out)
{
    unsigned port = NextFreePort();
    const std::wstring line = ProgramCommandLine(setup, port);
    ChildProcess child;
    const double t0 = NowMs();
    if (!child.Start(line, setup.dir)) return;
    MeasureServe(t0, port, out, [] { return true; });
    child.Kill();
    WaitPortFree(port);
}

// The server's throughput once it runs.
struct ThroughputSamples {
    Samples checkout, parallelLs;
};

void MeasureThroughput(unsigned port, ThroughputSamples& out)
{
    Add(out.checkout, TimeCheckout(port, kLargeRepository), "checkout of the large repository");
    Add(out.parallelLs, TimeParallelLs(port, kRepository, kParallelClients), "parallel svn ls");
}

void MeasureProgramThroughput(const Setup& setup, const SettingsScope& settings, ThroughputSamples& out)
{
    unsigned port = NextFreePort();
    ClickedStart run;
    if (!StartProgramAndClickStart(setup, settings, port, run)) return;
    if (TimeUntil(run.t0, [&] { return ::IsWindowEnabled(run.hStop) != FALSE && PortGreets(port); }) >= 0) {
        MeasureThroughput(port, out);
    } else {
        std::fprintf(stderr, "bench: the program's server did not run\n");
    }
    EndProgram(run.child, run.hDialog);
    WaitPortFree(port);
}

void MeasureDirectThroughput(const Setup& setup, ThroughputSamples& out)
{
    unsigned port = NextFreePort();
    ChildProcess child;
    if (!child.Start(ProgramCommandLine(setup, port), setup.dir)) return;
    if (TimeUntil(NowMs(), [&] { return PortGreets(port); }) >= 0) {
        MeasureThroughput(port, out);
    } else {
        std::fprintf(stderr, "bench: the server started by hand did not greet\n");
    }
    child.Kill();
    WaitPortFree(port);
}

struct ServiceSamples {
    Samples running, shown;
    StartupSteps steps;  // the program's time stamps, from the click
};

// Every run on the same port: after the first, whose record the program
// rewrites (its log option), the Start is a daily one that changes nothing.
// bRewrites: the Start changes the service's record, which warns first
// that others may change the files the service uses (under Wine the user
// who runs the benchmark owns them); the warning is answered Yes.
void MeasureProgramService(const Setup& setup, const SettingsScope& settings, unsigned port, ServiceSamples& out,
                           bool bRewrites = false)
{
    ClickedStart run;
    if (!StartProgramAndClickStart(setup, settings, port, run)) return;
    if (bRewrites && !AnswerBoxYes(::GetProcessId(run.child.Handle()), L"Warning", kStepTimeoutMs))
        std::fprintf(stderr, "bench: the change of the service's record showed no warning\n");
    const double t0 = run.t0;
    double runningMs = -1, shownMs = -1;
    TimeUntil(t0, [&] {
        if (runningMs < 0 && testsupport::ServiceState() == SERVICE_RUNNING) runningMs = NowMs() - t0;
        if (shownMs < 0 && ::IsWindowEnabled(run.hStop)) shownMs = NowMs() - t0;
        return runningMs >= 0 && shownMs >= 0;
    });
    Add(out.running, runningMs, "service running");
    Add(out.shown, shownMs, "dialog shows the service running");
    if (shownMs >= 0) PostClick(run.hDialog, ::GetDlgCtrlID(run.hStop));
    TimeUntil(NowMs(), [&] { return testsupport::ServiceState() == SERVICE_STOPPED; });
    testsupport::StopTestService();
    EndProgram(run.child, run.hDialog);
    out.steps.Read(t0);
    WaitPortFree(port);
}

void MeasureDirectService(unsigned port, ServiceSamples& out)
{
    const double t0 = NowMs();
    if (!testsupport::StartTestService()) {
        std::fprintf(stderr, "bench: StartService failed with %lu\n", ::GetLastError());
        return;
    }
    Add(out.running, TimeUntil(t0, [] { return testsupport::ServiceState() == SERVICE_RUNNING; }),
        "service running");
    testsupport::StopTestService();
    WaitPortFree(port);
}

// The port of the service's current configuration (the program rewrote it).
unsigned ServicePort()
{
    testsupport::ServiceConfig config;
    if (!testsupport::QueryServiceConfigOf(config)) return 0;
    const size_t at = config.binaryPath.find(L"--listen-port ");
    if (at == std::wstring::npos) return 0;
    return static_cast<unsigned>(wcstoul(config.binaryPath.c_str() + at + 14, nullptr, 10));
}

// Table output.
void Row(const char* what, double mine, double floor, double target, const char* targetText)
{
    char mineText[32], floorText[32], ratioText[32];
    std::snprintf(mineText, sizeof mineText, mine < 0 ? "-" : "%.1f ms", mine);
    std::snprintf(floorText, sizeof floorText, floor < 0 ? "-" : "%.1f ms", floor);
    if (mine >= 0 && floor > 0) {
        std::snprintf(ratioText, sizeof ratioText, "%.2f", mine / floor);
    } else {
        std::snprintf(ratioText, sizeof ratioText, "-");
    }
    const char* verdict = "";
    if (target > 0 && mine >= 0 && floor > 0) verdict = mine / floor <= target ? "  met" : "  missed";
    std::printf("  %-40s %12s %12s %7s   %s%s\n", what, mineText, floorText, ratioText, targetText, verdict);
}

std::string WineVersion()
{
    using GetVersionFn = const char*(CDECL*)();
    HMODULE hNtdll = ::GetModuleHandleW(L"ntdll.dll");
    auto pfn = reinterpret_cast<GetVersionFn>(
        reinterpret_cast<void*>(hNtdll != nullptr ? ::GetProcAddress(hNtdll, "wine_get_version") : nullptr));
    return pfn != nullptr ? std::string("Wine ") + pfn() : std::string("Windows");
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    int nRuns = 11;
    int nThroughputRuns = 3;
    int nFiles = 3000;
    for (int i = 1; i < argc; ++i) {
        if (wcscmp(argv[i], L"--runs") == 0 && i + 1 < argc) {
            nRuns = std::max(1, _wtoi(argv[++i]));
        } else if (wcscmp(argv[i], L"--throughput-runs") == 0 && i + 1 < argc) {
            nThroughputRuns = std::max(0, _wtoi(argv[++i]));
        } else if (wcscmp(argv[i], L"--files") == 0 && i + 1 < argc) {
            nFiles = std::max(1, _wtoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: startup_bench.exe [--runs N] [--throughput-runs N] [--files N]\n");
            return 2;
        }
    }
    HANDLE hMutex = ::OpenMutexW(SYNCHRONIZE, FALSE, L"Subversion Depotwarden");
    if (hMutex != nullptr) {
        ::CloseHandle(hMutex);
        std::fprintf(stderr, "bench: Depotwarden runs in this session; end it first\n");
        return 2;
    }
    if (testsupport::ServiceExists()) {
        std::fprintf(stderr, "bench: a service named svnserve exists; the benchmark needs that name for itself\n");
        return 2;
    }
    RunFolder run;
    testsupport::RepositoryRoot root({kRepository});
    const std::wstring repositoryFormat = root.Path() + L"\\" + WideOfUtf8(kRepository) + L"\\format";
    if (run.Path().empty() || ::GetFileAttributesW(repositoryFormat.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "bench: cannot make the run folder or the repository (svnadmin)\n");
        return 2;
    }
    Setup setup;
    setup.dir = run.Path();
    setup.program = run.Path() + L"\\depotwarden.exe";
    setup.floor = run.Path() + L"\\floor_dialog.exe";
    setup.styledFloor = run.Path() + L"\\floor_dialog_styled.exe";
    setup.programFloor = run.Path() + L"\\floor_dialog_program.exe";
    setup.server = run.Path() + L"\\svnserve.exe";
    setup.root = root.Path();
    const bool bRealServer = testsupport::HaveRealServer();
    const std::wstring serverSource =
        bRealServer ? testsupport::RealServerExe() : WindowsPathOf(DW_BENCH_STANDIN);
    const struct {
        std::wstring from;
        const std::wstring& to;
    } copies[] = {{WindowsPathOf(DW_BENCH_PROGRAM), setup.program},
                  {WindowsPathOf(DW_BENCH_FLOOR), setup.floor},
                  {WindowsPathOf(DW_BENCH_FLOOR_STYLED), setup.styledFloor},
                  {WindowsPathOf(DW_BENCH_FLOOR_PROGRAM), setup.programFloor},
                  {serverSource, setup.server}};
    for (const auto& c : copies) {
        if (!::CopyFileW(c.from.c_str(), c.to.c_str(), FALSE)) {
            std::fprintf(stderr, "bench: cannot copy %ls\n", c.from.c_str());
            return 2;
        }
    }
    if (nThroughputRuns > 0 && !MakeLargeRepository(setup.root, kLargeRepository, nFiles)) return 2;

    // Every program started from here keeps the time stamps of its start-up.
    StartupSteps::EnableTrace(run.Path() + L"\\startup-trace.txt");

    SettingsScope settings;
    settings.StoreString(L"RepositoryPath", setup.root);
    settings.StoreString(L"svnserve", setup.server);
    settings.StoreString(L"ListenPort", std::to_wstring(NextFreePort()));
    settings.StoreDword(L"Autorun", 0);

    // One unrecorded start of each first, so that every recorded run finds
    // the files in the cache.
    StartupSamples program, floor, styledFloor, programFloor;
    MeasureStartup(setup.program, kProgramCaption, setup, program, false);
    MeasureStartup(setup.floor, kFloorCaption, setup, floor, false);
    MeasureStartup(setup.styledFloor, kFloorCaption, setup, styledFloor, false);
    MeasureStartup(setup.programFloor, kFloorCaption, setup, programFloor, false);
    ServerSamples viaProgram, direct;
    for (int i = 0; i < nRuns; ++i) {
        std::fprintf(stderr, "bench: start-up and Normal run %d of %d\n", i + 1, nRuns);
        MeasureStartup(setup.program, kProgramCaption, setup, program, true);
        MeasureStartup(setup.floor, kFloorCaption, setup, floor, true);
        MeasureStartup(setup.styledFloor, kFloorCaption, setup, styledFloor, true);
        MeasureStartup(setup.programFloor, kFloorCaption, setup, programFloor, true);
        MeasureProgramStart(setup, settings, viaProgram);
        MeasureDirectStart(setup, direct);
    }

    ThroughputSamples throughputViaProgram, throughputDirect;
    for (int i = 0; i < nThroughputRuns; ++i) {
        std::fprintf(stderr, "bench: throughput run %d of %d\n", i + 1, nThroughputRuns);
        MeasureProgramThroughput(setup, settings, throughputViaProgram);
        MeasureDirectThroughput(setup, throughputDirect);
    }

    ServiceSamples serviceViaProgram, serviceDirect;
    {
        unsigned port = NextFreePort();
        ScopedService service(Quoted(setup.server) + L" --service --root " + Quoted(setup.root) +
                              L" --listen-port " + std::to_wstring(port));
        if (!service.Created()) {
            std::fprintf(stderr, "bench: cannot create the svnserve service\n");
        } else {
            // One unrecorded run first: its Start rewrites the record the
            // benchmark made to the program's (the log option included).
            ServiceSamples unrecorded;
            MeasureProgramService(setup, settings, port, unrecorded, true);
            for (int i = 0; i < nRuns; ++i) {
                std::fprintf(stderr, "bench: Service run %d of %d\n", i + 1, nRuns);
                MeasureProgramService(setup, settings, port, serviceViaProgram);
                MeasureDirectService(ServicePort(), serviceDirect);
            }
        }
    }

    const double exeSize = static_cast<double>(FileSizeOf(setup.program));
    const double floorSize = static_cast<double>(FileSizeOf(setup.floor));
    SYSTEM_INFO system = {};
    ::GetSystemInfo(&system);
    std::printf("Depotwarden start-up and latency, %s, %lu processors, medians of %d runs, with %s\n\n",
                WineVersion().c_str(), system.dwNumberOfProcessors, nRuns,
                bRealServer ? "the real svnserve.exe" : "the test stand-in svnserve.exe");
    std::printf("  %-40s %12s %12s %7s   %s\n", "", "Depotwarden", "floor", "ratio", "target");
    std::printf("  Floor: a minimal dialog program with a tray icon and Depotwarden's resources\n");
    std::printf("         (its dialog template, icons and manifest)\n");
    Row("Launch -> dialog shown", Median(program.dialog), Median(programFloor.dialog), 1.10, "<= 1.10");
    Row("Launch -> tray icon added", Median(program.tray), Median(programFloor.tray), 1.10, "<= 1.10");
    StartupSteps::Print(program.steps, programFloor.steps, Median(program.dialog), Median(programFloor.dialog),
                        Median(program.tray), Median(programFloor.tray));
    std::printf("  Floor: the same with a two-control dialog and Depotwarden's manifest\n");
    Row("Launch -> dialog shown", Median(program.dialog), Median(styledFloor.dialog), 0, "");
    Row("Launch -> tray icon added", Median(program.tray), Median(styledFloor.tray), 0, "");
    std::printf("  Floor: the two-control dialog without a manifest\n");
    Row("Launch -> dialog shown", Median(program.dialog), Median(floor.dialog), 0, "");
    Row("Launch -> tray icon added", Median(program.tray), Median(floor.tray), 0, "");
    std::printf("  Floor: svnserve.exe started directly with the program's command line\n");
    Row("Start -> server greets", Median(viaProgram.greet), Median(direct.greet), 0, "");
    Row("Start -> first svn ls succeeds", Median(viaProgram.svnLs), Median(direct.svnLs), 1.2, "<= 1.20");
    Row("Start -> dialog shows running", Median(viaProgram.shown), -1, 0, "");
    std::printf("  Floor: StartService on the same service\n");
    Row("Service Start -> SERVICE_RUNNING", Median(serviceViaProgram.running), Median(serviceDirect.running), 1.10,
        "<= 1.10");
    Row("Service Start -> dialog shows running", Median(serviceViaProgram.shown), -1, 0, "");
    StartupSteps::PrintAlone("Where Service Start's time goes: ms from the click, medians", serviceViaProgram.steps,
                             "start:");
    if (nThroughputRuns > 0) {
        std::printf("  Floor: the same svnserve.exe started by hand; medians of %d runs\n", nThroughputRuns);
        char what[64];
        std::snprintf(what, sizeof what, "Checkout of %d files", nFiles);
        Row(what, Median(throughputViaProgram.checkout), Median(throughputDirect.checkout), 0, "");
        std::snprintf(what, sizeof what, "%d parallel svn ls", kParallelClients);
        Row(what, Median(throughputViaProgram.parallelLs), Median(throughputDirect.parallelLs), 0, "");
    }
    std::printf("\n  %-40s %9.0f KiB %9.0f KiB           %s\n", "Executable size", exeSize / 1024,
                floorSize / 1024, exeSize <= 1048576 ? "<= 1 MiB  met" : "<= 1 MiB  missed");
    const double ws = Median(program.workingSet), wsFloor = Median(floor.workingSet);
    if (ws > 0) {
        std::printf("  %-40s %8.1f MiB %8.1f MiB %7.2f\n", "Working set after start", ws / 1048576,
                    wsFloor / 1048576, wsFloor > 0 ? ws / wsFloor : 0.0);
        std::printf("  %-40s %8.1f MiB %8.1f MiB\n", "Peak working set", Median(program.peak) / 1048576,
                    Median(floor.peak) / 1048576);
    } else {
        std::printf("  %-40s %12s\n", "Working set after start", "not available");
    }
    return 0;
}
