#include "BenchProcess.h"

#include "ProgramWindows.h"

namespace bench {

namespace {

constexpr WPARAM kExitCommand = 32772;  // ID_TRAY_EXIT

}  // namespace

double NowMs()
{
    static const double s_msPerTick = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return 1000.0 / static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER c;
    ::QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * s_msPerTick;
}

StartTimes WaitForStart(const testsupport::ChildProcess& child, const wchar_t* pszCaption, double t0,
                        DWORD dwTimeoutMs)
{
    StartTimes times;
    while (NowMs() - t0 < dwTimeoutMs && (times.dialogMs < 0 || times.trayMs < 0)) {
        if (times.dialogMs < 0) {
            times.hDialog = testsupport::VisibleDialogOf(child.Id(), pszCaption);
            if (times.hDialog != nullptr) times.dialogMs = NowMs() - t0;
        }
        if (times.trayMs < 0 && testsupport::HasTrayIcon(child.Id())) times.trayMs = NowMs() - t0;
        if (child.WaitForExit(0)) break;
        ::Sleep(1);
    }
    return times;
}

void EndProgram(testsupport::ChildProcess& child, HWND hDialog)
{
    if (hDialog != nullptr) ::PostMessageW(hDialog, WM_COMMAND, kExitCommand, 0);
    if (!child.WaitForExit(15000)) child.Kill();
}

void PostClick(HWND hDialog, int nButtonId)
{
    ::PostMessageW(hDialog, WM_COMMAND, MAKEWPARAM(nButtonId, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(hDialog, nButtonId)));
}

namespace {

struct BoxSearch {
    DWORD dwProcessId;
    const wchar_t* pszCaption;
    HWND hFound;
};

BOOL CALLBACK FindBox(HWND hWnd, LPARAM lParam)
{
    auto* search = reinterpret_cast<BoxSearch*>(lParam);
    DWORD dwProcessId = 0;
    ::GetWindowThreadProcessId(hWnd, &dwProcessId);
    wchar_t szClass[16] = {}, szCaption[64] = {};
    if (dwProcessId != search->dwProcessId || !::IsWindowVisible(hWnd) ||
        ::GetClassNameW(hWnd, szClass, 16) == 0 || wcscmp(szClass, L"#32770") != 0 ||
        ::GetDlgItem(hWnd, IDYES) == nullptr)
        return TRUE;
    ::GetWindowTextW(hWnd, szCaption, 64);
    if (wcscmp(szCaption, search->pszCaption) != 0) return TRUE;
    search->hFound = hWnd;
    return FALSE;
}

}  // namespace

bool AnswerBoxYes(DWORD dwProcessId, const wchar_t* pszCaption, DWORD dwTimeoutMs)
{
    const DWORD dwStart = ::GetTickCount();
    do {
        BoxSearch search = {dwProcessId, pszCaption, nullptr};
        ::EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
        if (search.hFound != nullptr) {
            ::PostMessageW(search.hFound, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(search.hFound, IDYES)));
            return true;
        }
        ::Sleep(10);
    } while (::GetTickCount() - dwStart < dwTimeoutMs);
    return false;
}

bool WorkingSetOf(HANDLE hProcess, SIZE_T& workingSet, SIZE_T& peak)
{
    // PROCESS_MEMORY_COUNTERS, declared here so that nothing links psapi.
    struct Counters {
        DWORD cb;
        DWORD PageFaultCount;
        SIZE_T PeakWorkingSetSize;
        SIZE_T WorkingSetSize;
        SIZE_T QuotaPeakPagedPoolUsage;
        SIZE_T QuotaPagedPoolUsage;
        SIZE_T QuotaPeakNonPagedPoolUsage;
        SIZE_T QuotaNonPagedPoolUsage;
        SIZE_T PagefileUsage;
        SIZE_T PeakPagefileUsage;
    };
    using GetInfo = BOOL(WINAPI*)(HANDLE, Counters*, DWORD);
    static HMODULE s_hPsapi = ::LoadLibraryW(L"psapi.dll");
    if (s_hPsapi == nullptr) return false;
    auto pfn = reinterpret_cast<GetInfo>(reinterpret_cast<void*>(::GetProcAddress(s_hPsapi, "GetProcessMemoryInfo")));
    if (pfn == nullptr) return false;
    Counters c = {};
    c.cb = sizeof(c);
    if (!pfn(hProcess, &c, sizeof(c)) || c.WorkingSetSize == 0) return false;
    workingSet = c.WorkingSetSize;
    peak = c.PeakWorkingSetSize;
    return true;
}

unsigned long long FileSizeOf(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace bench
