// backup_bench [--repositories N] [--revisions N] [--runs N]
//
// Times, on the same repositories, medians of --runs runs each:
//   svnadmin hotcopy alone        one svnadmin.exe hotcopy per repository
//   hotcopy and verify alone      the same, then svnadmin.exe verify of each copy
//   depotwarden.exe --backup      the program's run (copy and whole check)
//   --backup with nothing new     a second run into the same folder
// each into a new folder (the last into the folder of a finished run).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "LinuxCommand.h"
#include "RealServer.h"
#include "Registry.h"
#include "TestEnvironment.h"
#include "UnixPath.h"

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
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the command line hidden, its output thrown away (the cheapest place
// for it: the program reads the tool's output through a pipe into its log),
// and waits; its exit code.
DWORD Run(const std::wstring& commandLine)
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
    if (!bStarted) return ~0u;
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD dwExitCode = ~0u;
    ::GetExitCodeProcess(pi.hProcess, &dwExitCode);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return dwExitCode;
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
    std::vector<double> hotcopy, hotcopyVerify, program, nothingNew;
    for (int nRun = 0; nRun < options.nRuns; ++nRun) {
        std::wstring folder = freshFolder();
        double t = Now();
        for (const std::wstring& name : names) {
            Run(admin + L" hotcopy --incremental " + Quoted(root + L"\\" + name) + L" " + Quoted(folder + L"\\" + name));
        }
        hotcopy.push_back(Now() - t);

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
        t = Now();
        const DWORD dwFirst = Run(Quoted(WindowsPathOf(DW_BENCH_APP_EXE)) + L" --backup");
        program.push_back(Now() - t);
        t = Now();
        const DWORD dwSecond = Run(Quoted(WindowsPathOf(DW_BENCH_APP_EXE)) + L" --backup");
        nothingNew.push_back(Now() - t);
        if (dwFirst != 0 || dwSecond != 0) {
            std::fprintf(stderr, "backup_bench: --backup exited with %lu and %lu\n", dwFirst, dwSecond);
        }
    }
    const double dHotcopy = Median(hotcopy);
    const double dHotcopyVerify = Median(hotcopyVerify);
    const double dProgram = Median(program);
    std::printf("\n%d repositories of %d revisions, medians of %d runs        seconds   ratio\n",
                options.nRepositories, options.nRevisions, options.nRuns);
    std::printf("  svnadmin hotcopy alone                              %8.3f\n", dHotcopy);
    std::printf("  svnadmin hotcopy and verify alone                   %8.3f\n", dHotcopyVerify);
    std::printf("  depotwarden.exe --backup (copy and whole check)     %8.3f   %.2f of hotcopy and verify\n",
                dProgram, dProgram / dHotcopyVerify);
    std::printf("  depotwarden.exe --backup, nothing new               %8.3f   (target < 1 s)\n",
                Median(nothingNew));
    DeleteRegTree(HKEY_CURRENT_USER, BackupKeyPath());
    DeleteRegTree(HKEY_CURRENT_USER, SettingsKeyPath());
    testenv::RemoveTree(dir);
    return 0;
}
