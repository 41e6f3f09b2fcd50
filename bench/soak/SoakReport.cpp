#include "SoakReport.h"

#include <cstdio>

namespace soak {

namespace {

using Pick = long long (*)(const testsupport::ProcessResources&);

long long Handles(const testsupport::ProcessResources& r)
{
    return r.handles;
}
long long CommittedKiB(const testsupport::ProcessResources& r)
{
    return r.committedBytes < 0 ? -1 : r.committedBytes / 1024;
}
long long Threads(const testsupport::ProcessResources& r)
{
    return r.threads;
}

struct Point {
    double x;
    double y;
};

// The least-squares slope of the points; false for fewer than two x values.
bool Slope(const std::vector<Point>& points, double& slope)
{
    if (points.size() < 2) return false;
    double sx = 0, sy = 0;
    for (const Point& p : points) {
        sx += p.x;
        sy += p.y;
    }
    const double n = static_cast<double>(points.size());
    const double mx = sx / n, my = sy / n;
    double sxy = 0, sxx = 0;
    for (const Point& p : points) {
        sxy += (p.x - mx) * (p.y - my);
        sxx += (p.x - mx) * (p.x - mx);
    }
    if (sxx <= 0) return false;
    slope = sxy / sxx;
    return true;
}

const wchar_t* PointName(const Sample& s, wchar_t* buffer, size_t cch)
{
    switch (s.phase) {
    case Phase::Before:
        return L"before (program idle, stopped)";
    case Phase::Normal:
        std::swprintf(buffer, cch, L"after Normal cycle %d", s.nNormalDone);
        return buffer;
    case Phase::Switch:
        std::swprintf(buffer, cch, L"after switch %d", s.nSwitchesDone);
        return buffer;
    case Phase::After:
        break;
    }
    return L"after (end of the run)";
}

void Figure(wchar_t* buffer, size_t cch, long long value, bool bShow = true)
{
    if (value < 0 || !bShow) {
        std::swprintf(buffer, cch, L"-");
    } else {
        std::swprintf(buffer, cch, L"%lld", value);
    }
}

}  // namespace

void SoakReport::PrintGrowth(const wchar_t* label, Phase phase, bool bSwitches) const
{
    // The phase's samples, with the last sample before it as its start.
    std::vector<const Sample*> points;
    for (size_t i = 0; i < m_samples.size(); ++i) {
        if (m_samples[i].phase != phase) continue;
        if (points.empty() && i > 0) points.push_back(&m_samples[i - 1]);
        points.push_back(&m_samples[i]);
    }
    std::wprintf(L"  %ls\n", label);
    if (points.size() < 2) {
        std::wprintf(L"    (not enough samples)\n");
        return;
    }
    const Pick picks[] = {Handles, CommittedKiB, Threads};
    const wchar_t* names[] = {L"handles", L"committed KiB", L"threads"};
    const double x0 = bSwitches ? points.front()->nSwitchesDone : points.front()->nNormalDone;
    const double x1 = bSwitches ? points.back()->nSwitchesDone : points.back()->nNormalDone;
    for (size_t k = 0; k < 3; ++k) {
        std::vector<Point> all, later;
        for (size_t i = 0; i < points.size(); ++i) {
            const long long y = picks[k](points[i]->resources);
            if (y < 0) continue;
            const double x = bSwitches ? points[i]->nSwitchesDone : points[i]->nNormalDone;
            all.push_back(Point{x, static_cast<double>(y)});
            if (i > 0) later.push_back(Point{x, static_cast<double>(y)});
        }
        if (all.size() < 2 || x1 <= x0) {
            std::wprintf(L"    %-14ls not available\n", names[k]);
            continue;
        }
        const double dChange = all.back().y - all.front().y;
        double dAll = 0, dLater = 0;
        Slope(all, dAll);
        wchar_t laterText[48] = L"-";
        if (Slope(later, dLater)) std::swprintf(laterText, 48, L"%+.3f", dLater);
        std::wprintf(L"    %-14ls %+9.0f over %3.0f  = %+9.3f per cycle   least squares %+9.3f   without the first %ls\n",
                     names[k], dChange, x1 - x0, dChange / (x1 - x0), dAll, laterText);
    }
}

void SoakReport::Print(const std::wstring& heading, int nNormalPlanned, int nSwitchesPlanned) const
{
    bool bGui = false;
    for (const Sample& s : m_samples) {
        if (s.resources.gdiObjects > 0 || s.resources.userObjects > 0) bGui = true;
    }
    std::wprintf(L"%ls\n\n", heading.c_str());
    std::wprintf(L"  %-32ls %7ls %9ls %14ls %8ls %6ls %6ls %9ls\n", L"", L"handles", L"committed", L"", L"threads",
                 L"GDI", L"USER", L"time");
    std::wprintf(L"  %-32ls %7ls %9ls %14ls %8ls %6ls %6ls %9ls\n", L"", L"", L"KiB", L"", L"", L"", L"", L"s");
    const testsupport::ProcessResources* first = m_samples.empty() ? nullptr : &m_samples.front().resources;
    for (const Sample& s : m_samples) {
        wchar_t name[64], handles[32], committed[32], threads[32], gdi[32], user[32], delta[48] = L"";
        Figure(handles, 32, s.resources.handles);
        Figure(committed, 32, CommittedKiB(s.resources));
        Figure(threads, 32, s.resources.threads);
        Figure(gdi, 32, s.resources.gdiObjects, bGui);
        Figure(user, 32, s.resources.userObjects, bGui);
        if (first != nullptr && &s.resources != first && s.resources.handles >= 0 && first->handles >= 0 &&
            s.resources.committedBytes >= 0 && first->committedBytes >= 0) {
            std::swprintf(delta, 48, L"(%+lld, %+lld)", s.resources.handles - first->handles,
                          CommittedKiB(s.resources) - CommittedKiB(*first));
        }
        std::wprintf(L"  %-32ls %7ls %9ls %14ls %8ls %6ls %6ls %9.1f\n", PointName(s, name, 64), handles, committed,
                     delta, threads, gdi, user, s.seconds);
    }
    std::wprintf(L"  (in brackets: handles and committed KiB against \"before\")\n");
    if (!bGui) std::wprintf(L"  GDI/USER: GetGuiResources gives 0 for both here (Wine does not count them)\n");

    std::wprintf(L"\nGrowth per cycle (change first to last sample; least-squares slope over the samples, and\n"
                 L"without the first sample, which holds one-time work such as the first server start)\n");
    PrintGrowth(L"Normal Start/Stop cycles", Phase::Normal, false);
    PrintGrowth(L"Switches to Service and back, one service Start/Stop each", Phase::Switch, true);

    const int nNormalDone = m_nNormalDone, nSwitchesDone = m_nSwitchesDone;
    std::wprintf(L"\nCycles: %d of %d Normal cycles, %d of %d switches", nNormalDone, nNormalPlanned, nSwitchesDone,
                 nSwitchesPlanned);
    if (nNormalDone > 0) std::wprintf(L"; Normal %.1f s (%.2f s each)", m_dNormalSeconds, m_dNormalSeconds / nNormalDone);
    if (nSwitchesDone > 0) {
        std::wprintf(L"; switches %.1f s (%.2f s each)", m_dSwitchSeconds, m_dSwitchSeconds / nSwitchesDone);
    }
    std::wprintf(L"\n");
    if (m_failures.empty()) {
        std::wprintf(L"Failed cycles: none\n");
    } else {
        std::wprintf(L"Failed cycles: %u\n", static_cast<unsigned>(m_failures.size()));
        for (const Failure& f : m_failures) std::wprintf(L"  %ls: %ls\n", f.cycle.c_str(), f.what.c_str());
    }
    if (!m_stopped.empty()) std::wprintf(L"The run stopped early: %ls\n", m_stopped.c_str());
}

}  // namespace soak
