#include "StartupSteps.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

namespace {

std::wstring& PathStore()
{
    static std::wstring s_path;
    return s_path;
}

double MsPerTick()
{
    static const double s_msPerTick = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return 1000.0 / static_cast<double>(f.QuadPart);
    }();
    return s_msPerTick;
}

double MedianOf(std::vector<double> s)
{
    if (s.empty()) return -1;
    std::sort(s.begin(), s.end());
    const size_t n = s.size();
    return n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

std::string Cell(double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, ms < 0 ? "-" : "%.1f ms", ms);
    return text;
}

}  // namespace

void StartupSteps::EnableTrace(const std::wstring& path)
{
    PathStore() = path;
    ::SetEnvironmentVariableW(L"DEPOTWARDEN_STARTUP_TRACE", path.c_str());
}

const std::wstring& StartupSteps::TracePath()
{
    return PathStore();
}

void StartupSteps::ClearTrace()
{
    if (!PathStore().empty()) ::DeleteFileW(PathStore().c_str());
}

void StartupSteps::Read(double t0)
{
    if (PathStore().empty()) return;
    // The bench and the programs share one performance counter.
    HANDLE hFile = ::CreateFileW(PathStore().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return;
    std::string text;
    char buffer[4096];
    DWORD dwRead = 0;
    while (::ReadFile(hFile, buffer, sizeof buffer, &dwRead, nullptr) && dwRead > 0) text.append(buffer, dwRead);
    ::CloseHandle(hFile);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const double ticks = std::strtod(line.substr(0, tab).c_str(), nullptr);
        const std::string step = line.substr(tab + 1);
        if (m_samples.find(step) == m_samples.end()) m_order.push_back(step);
        m_samples[step].push_back(ticks * MsPerTick() - t0);
    }
}

void StartupSteps::Print(const StartupSteps& program, const StartupSteps& floor, double programDialogMs,
                         double floorDialogMs, double programTrayMs, double floorTrayMs)
{
    std::printf("  Where the start-up's time goes: ms from the launch, medians\n");
    std::printf("  %-40s %12s %12s %9s\n", "", "Depotwarden", "floor", "beyond");
    auto row = [](const std::string& what, double mine, double theirs) {
        char beyond[32] = "";
        if (mine >= 0 && theirs >= 0) std::snprintf(beyond, sizeof beyond, "%+.1f", mine - theirs);
        std::printf("  %-40s %12s %12s %9s\n", what.c_str(), Cell(mine).c_str(), Cell(theirs).c_str(), beyond);
    };
    // In the order of their medians: a step of another thread (the service
    // manager's answer) falls where it happened.
    std::vector<std::pair<double, std::string>> steps;
    for (const std::string& step : program.m_order) steps.emplace_back(MedianOf(program.m_samples.at(step)), step);
    std::stable_sort(steps.begin(), steps.end());
    for (const auto& step : steps) {
        const auto theirs = floor.m_samples.find(step.second);
        row(step.second, step.first, theirs == floor.m_samples.end() ? -1 : MedianOf(theirs->second));
    }
    row("(seen) tray icon exists", programTrayMs, floorTrayMs);
    row("(seen) dialog visible", programDialogMs, floorDialogMs);
}

void StartupSteps::PrintAlone(const char* pszTitle, const StartupSteps& steps, const char* pszPrefix)
{
    std::vector<std::pair<double, std::string>> rows;
    for (const std::string& step : steps.m_order) {
        if (step.compare(0, std::strlen(pszPrefix), pszPrefix) != 0) continue;
        rows.emplace_back(MedianOf(steps.m_samples.at(step)), step);
    }
    if (rows.empty()) return;
    std::stable_sort(rows.begin(), rows.end());
    std::printf("  %s\n", pszTitle);
    for (const auto& row : rows) std::printf("  %-40s %12s\n", row.second.c_str(), Cell(row.first).c_str());
}

}  // namespace bench
