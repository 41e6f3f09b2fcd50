// backup_bench [--repositories N] [--revisions N] [--runs N]
//
// Times, on the same repositories, the median and the best of --runs runs
// each:
//   svnadmin hotcopy alone        one svnadmin.exe hotcopy per repository, one
//                                 after the other (and, for comparison, as many
//                                 at once as the program runs)
//   hotcopy and verify alone      the same, then svnadmin.exe verify of each copy
//   depotwarden.exe --backup      the program's run (copy and whole check)
//   --backup with nothing new     a second run into the same folder
//   --backup after a commit       a third, after one commit to each repository
// each into a new folder (the last two into the folder of a finished run),
// and where the program's time goes: the figures its runs keep when
// DEPOTWARDEN_BACKUP_TRACE names a file, and one start of svnadmin.exe.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "LinuxCommand.h"
#include "RealServer.h"
#include "Registry.h"
#include "TestEnvironment.h"
#include "UnixPath.h"
#include "backup/BackupRun.h"

using namespace testsupport;

namespace {

struct Options {
    int nRepositories = 10;
    int nRevisions = 300;
    int nRuns = 3;
};

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Now()
{
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    LARGE_INTEGER zero = {};
    return Seconds(zero, now);
}

double Median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Best(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double Ticks()
{
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart);
}

double TicksPerSecond()
{
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart);
}

// A step's or a point's figures over the runs, in seconds.
struct StepFigures {
    std::vector<double> seconds;
    std::vector<long> counts;
    bool bPoint = false;
};

// Where one kind of run's time went, by the names the program gives its steps.
class Breakdown {
public:
    // The trace file of one run, launched at launchTicks and seen to end at endTicks.
    void Add(const std::wstring& tracePath, double launchTicks, double endTicks)
    {
        std::ifstream in(UnixPathOf(tracePath), std::ios::binary);
        std::string line;
        double doneTicks = 0;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::istringstream fields(line);
            std::string ticks, count, name;
            if (!std::getline(fields, ticks, '\t') || !std::getline(fields, count, '\t') ||
                !std::getline(fields, name)) {
                continue;
            }
            const long nCount = std::atol(count.c_str());
            const double dTicks = std::atof(ticks.c_str());
            StepFigures& figures = Figures(name);
            if (nCount == 0) {
                figures.bPoint = true;
                figures.seconds.push_back((dTicks - launchTicks) / TicksPerSecond());
                if (name == "command mode done") doneTicks = dTicks;
            } else {
                figures.seconds.push_back(dTicks / TicksPerSecond());
                figures.counts.push_back(nCount);
            }
        }
        if (doneTicks > 0) {
            StepFigures& end = Figures("process ended (seen)");
            end.bPoint = true;
            end.seconds.push_back((endTicks - launchTicks) / TicksPerSecond());
        }
    }

    void Print(const char* pszTitle) const
    {
        std::printf("\n  Where the time goes: %s (medians)\n", pszTitle);
        std::printf("    %-44s %9s  %s\n", "point (from the launch) or step", "seconds", "runs of the step");
        for (const std::string& name : m_order) {
            const StepFigures& figures = m_figures.at(name);
            if (figures.bPoint) {
                std::printf("    @ %-42s %9.3f\n", name.c_str(), Median(figures.seconds));
            } else {
                std::vector<double> counts(figures.counts.begin(), figures.counts.end());
                std::printf("    %-44s %9.3f  %.0f\n", name.c_str(), Median(figures.seconds), Median(counts));
            }
        }
    }

private:
    StepFigures& Figures(const std::string& name)
    {
        if (m_figures.find(name) == m_figures.end()) m_order.push_back(name);
        return m_figures[name];
    }

    std::vector<std::string> m_order;
    std::map<std::string, StepFigures> m_figures;
};

// Starts the command line hidden, its output thrown away (the cheapest place
// for it: the program reads the tool's output through a pipe into its log);
// its process, or nullptr.
HANDLE Start(const std::wstring& commandLine)
{
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE hNul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0,
                                nullptr);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = hNul;
    si.hStdError = hNul;
    PROCESS_INFORMATION pi = {};
    std::wstring line = commandLine;
    const BOOL bStarted =
        ::CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    ::CloseHandle(hNul);
    if (!bStarted) return nullptr;
    ::CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Starts it and waits; its exit code.
DWORD Run(const std::wstring& commandLine)
{
    HANDLE hProcess = Start(commandLine);
    if (hProcess == nullptr) return ~0u;
    ::WaitForSingleObject(hProcess, INFINITE);
    DWORD dwExitCode = ~0u;
    ::GetExitCodeProcess(hProcess, &dwExitCode);
    ::CloseHandle(hProcess);
    return dwExitCode;
}

// Runs the command lines, at most nAtOnce at a time.
void RunAtOnce(const std::vector<std::wstring>& commandLines, int nAtOnce)
{
    std::vector<HANDLE> running;
    for (const std::wstring& commandLine : commandLines) {
        if (static_cast<int>(running.size()) == nAtOnce) {
            const DWORD dwIndex = ::WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), FALSE,
                                                           INFINITE) - WAIT_OBJECT_0;
            ::CloseHandle(running[dwIndex]);
            running.erase(running.begin() + dwIndex);
        }
        if (HANDLE hProcess = Start(commandLine)) running.push_back(hProcess);
    }
    for (HANDLE hProcess : running) {
        ::WaitForSingleObject(hProcess, INFINITE);
        ::CloseHandle(hProcess);
    }
}

std::wstring Quoted(const std::wstring& text)
{
    return L"\"" + text + L"\"";
}

bool MakeRepository(const std::wstring& path, int nRevisions)
{
    const std::string repo = ShellQuote(UnixPathOf(path));
    const std::string command =
        "set -e; svnadmin create " + repo + "; { printf 'SVN-fs-dump-format-version: 2\\n\\n'; "
        "i=1; while [ $i -le " + std::to_string(nRevisions) + " ]; do "
        "printf 'Revision-number: %d\\nProp-content-length: 10\\nContent-length: 10\\n\\nPROPS-END\\n\\n"
        "Node-path: f%d\\nNode-kind: file\\nNode-action: add\\nProp-content-length: 10\\n"
        "Text-content-length: 36\\nContent-length: 46\\n\\nPROPS-END\\n"
        "line of the file, revision %08d\\n\\n\\n' $i $i $i; i=$((i+1)); done; } | svnadmin load -q " + repo;
    const LinuxCommandResult result = RunLinuxCommand(command, 600000);
    if (result.exitCode != 0) std::fprintf(stderr, "%s%s\n", result.out.c_str(), result.err.c_str());
    return result.exitCode == 0;
}

// One more revision of the repository (the Linux svnmucc, as a client would).
bool Commit(const std::wstring& path, int nRun)
{
    const std::string url = ShellQuote("file://" + UnixPathOf(path));
    const LinuxCommandResult result =
        RunLinuxCommand("svnmucc -m bench mkdir " + url + "/bench" + std::to_string(nRun), 120000);
    if (result.exitCode != 0) std::fprintf(stderr, "%s%s\n", result.out.c_str(), result.err.c_str());
    return result.exitCode == 0;
}

int ProcessorCount()
{
    SYSTEM_INFO info = {};
    ::GetSystemInfo(&info);
    return static_cast<int>(info.dwNumberOfProcessors);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::wstring name = argv[i];
        const int nValue = _wtoi(argv[i + 1]);
        if (name == L"--repositories") options.nRepositories = nValue;
        if (name == L"--revisions") options.nRevisions = nValue;
        if (name == L"--runs") options.nRuns = nValue;
    }
    if (!HaveRealServer()) {
        std::fprintf(stderr, "backup_bench: this build made no svnadmin.exe\n");
        return 2;
    }
    const std::wstring dir = testenv::MakeTempDir(L"dw-backup-bench");
    const std::wstring root = dir + L"\\root";
    ::CreateDirectoryW(root.c_str(), nullptr);
    std::vector<std::wstring> names;
    std::printf("Making %d repositories of %d revisions...\n", options.nRepositories, options.nRevisions);
    for (int i = 0; i < options.nRepositories; ++i) {
        names.push_back(L"repository " + std::to_wstring(i + 1));
        if (!MakeRepository(root + L"\\" + names.back(), options.nRevisions)) return 2;
    }
    const std::wstring admin = Quoted(RealAdminExe());
    WriteRegString(HKEY_CURRENT_USER, SettingsKeyPath(), L"RepositoryPath", root);
    WriteRegString(HKEY_CURRENT_USER, SettingsKeyPath(), L"svnserve", RealServerExe());

    int nFolder = 0;
    auto freshFolder = [&] {
        const std::wstring folder = dir + L"\\copies " + std::to_wstring(++nFolder);
        ::CreateDirectoryW(folder.c_str(), nullptr);
        return folder;
    };
    const std::wstring tracePath = dir + L"\\backup trace.txt";
    ::SetEnvironmentVariableW(L"DEPOTWARDEN_BACKUP_TRACE", tracePath.c_str());
    const std::wstring program = Quoted(WindowsPathOf(DW_BENCH_APP_EXE)) + L" --backup";
    // One run of the program, its figures added to the breakdown.
    auto runProgram = [&](std::vector<double>& times, Breakdown& breakdown) {
        ::DeleteFileW(tracePath.c_str());
        const double launch = Ticks();
        const DWORD dwExitCode = Run(program);
        const double end = Ticks();
        times.push_back((end - launch) / TicksPerSecond());
        breakdown.Add(tracePath, launch, end);
        if (dwExitCode != 0) std::fprintf(stderr, "backup_bench: --backup exited with %lu\n", dwExitCode);
    };
    const int nAtOnce = DefaultBackupParallelism();
    std::vector<double> hotcopy, hotcopyAtOnce, hotcopyVerify, programFirst, nothingNew, afterCommit, adminStart;
    Breakdown firstSteps, nothingNewSteps, afterCommitSteps;
    for (int nRun = 0; nRun < options.nRuns; ++nRun) {
        double t = Now();
        Run(admin + L" --version --quiet");
        adminStart.push_back(Now() - t);

        std::wstring folder = freshFolder();
        t = Now();
        for (const std::wstring& name : names) {
            Run(admin + L" hotcopy --incremental " + Quoted(root + L"\\" + name) + L" " + Quoted(folder + L"\\" + name));
        }
        hotcopy.push_back(Now() - t);

        folder = freshFolder();
        std::vector<std::wstring> commandLines;
        for (const std::wstring& name : names) {
            commandLines.push_back(admin + L" hotcopy --incremental " + Quoted(root + L"\\" + name) + L" " +
                                   Quoted(folder + L"\\" + name));
        }
        t = Now();
        RunAtOnce(commandLines, nAtOnce);
        hotcopyAtOnce.push_back(Now() - t);

        folder = freshFolder();
        t = Now();
        for (const std::wstring& name : names) {
            Run(admin + L" hotcopy --incremental " + Quoted(root + L"\\" + name) + L" " + Quoted(folder + L"\\" + name));
            Run(admin + L" verify -q " + Quoted(folder + L"\\" + name));
        }
        hotcopyVerify.push_back(Now() - t);

        folder = freshFolder();
        WriteRegString(HKEY_CURRENT_USER, BackupKeyPath(), L"Destination", folder);
        DeleteRegTree(HKEY_CURRENT_USER, BackupKeyPath() + L"\\Full checks");
        DeleteRegTree(HKEY_CURRENT_USER, BackupKeyPath() + L"\\Copies");
        runProgram(programFirst, firstSteps);
        runProgram(nothingNew, nothingNewSteps);
        for (const std::wstring& name : names) {
            if (!Commit(root + L"\\" + name, nRun)) return 2;
        }
        runProgram(afterCommit, afterCommitSteps);
    }
    const double dHotcopy = Median(hotcopy);
    const double dHotcopyVerify = Median(hotcopyVerify);
    const double dProgram = Median(programFirst);
    std::printf("\n%d repositories of %d revisions, %d runs, %d processors, %d repositories at once\n",
                options.nRepositories, options.nRevisions, options.nRuns, ProcessorCount(), nAtOnce);
    std::printf("                                                       median      best   ratio of the medians\n");
    auto row = [](const char* pszName, const std::vector<double>& values) {
        std::printf("  %-50s %8.3f  %8.3f", pszName, Median(values), Best(values));
    };
    row("svnadmin.exe --version (one start of the tool)", adminStart);
    std::printf("\n");
    row("svnadmin hotcopy alone, one after the other", hotcopy);
    std::printf("\n");
    row("svnadmin hotcopy alone, as many at once as --backup", hotcopyAtOnce);
    std::printf("\n");
    row("svnadmin hotcopy and verify alone", hotcopyVerify);
    std::printf("\n");
    row("depotwarden.exe --backup (copy and whole check)", programFirst);
    std::printf("   %.2f of hotcopy alone (target <= 1.05), %.2f of hotcopy and verify\n", dProgram / dHotcopy,
                dProgram / dHotcopyVerify);
    row("depotwarden.exe --backup, nothing new", nothingNew);
    std::printf("   (target < 1 s)\n");
    row("depotwarden.exe --backup after one commit to each", afterCommit);
    std::printf("\n");
    firstSteps.Print("--backup, copy and whole check");
    nothingNewSteps.Print("--backup, nothing new");
    afterCommitSteps.Print("--backup after one commit to each");
    DeleteRegTree(HKEY_CURRENT_USER, BackupKeyPath());
    DeleteRegTree(HKEY_CURRENT_USER, SettingsKeyPath());
    testenv::RemoveTree(dir);
    return 0;
}
