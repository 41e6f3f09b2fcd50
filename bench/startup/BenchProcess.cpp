#include "BenchProcess.h"

#include <shellapi.h>

#include <vector>

namespace bench {

namespace {

constexpr UINT kTrayIconId = 129;
constexpr WPARAM kExitCommand = 32772;  // ID_TRAY_EXIT

struct Windows {
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindows(HWND hWnd, LPARAM lParam)
{
    auto* w = reinterpret_cast<Windows*>(lParam);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hWnd, &pid);
    if (pid == w->pid) w->found.push_back(hWnd);
    return TRUE;
}

std::vector<HWND> TopLevelWindowsOf(DWORD pid)
{
    Windows w{pid, {}};
    ::EnumWindows(&CollectWindows, reinterpret_cast<LPARAM>(&w));
    return w.found;
}

std::wstring ClassOf(HWND hWnd)
{
    wchar_t name[128] = {};
    ::GetClassNameW(hWnd, name, 128);
    return name;
}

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

Child::~Child()
{
    if (m_h != nullptr) ::CloseHandle(m_h);
}

Child::Child(Child&& other) noexcept : m_h(other.m_h), m_pid(other.m_pid)
{
    other.m_h = nullptr;
}

Child& Child::operator=(Child&& other) noexcept
{
    if (this != &other) {
        if (m_h != nullptr) ::CloseHandle(m_h);
        m_h = other.m_h;
        m_pid = other.m_pid;
        other.m_h = nullptr;
    }
    return *this;
}

bool Child::Launch(const std::wstring& commandLine, const std::wstring& dir)
{
    // Standard handles of its own (the null device), so that what the
    // measured programs and the servers they start print stays out of the
    // table.
    static HANDLE s_hNull = [] {
        SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
        return ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr);
    }();
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    BOOL bInherit = FALSE;
    if (s_hNull != INVALID_HANDLE_VALUE) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = si.hStdOutput = si.hStdError = s_hNull;
        bInherit = TRUE;
    }
    PROCESS_INFORMATION pi = {};
    std::wstring line = commandLine;
    if (!::CreateProcessW(nullptr, &line[0], nullptr, nullptr, bInherit, 0, nullptr, dir.c_str(), &si, &pi)) {
        return false;
    }
    ::CloseHandle(pi.hThread);
    if (m_h != nullptr) ::CloseHandle(m_h);
    m_h = pi.hProcess;
    m_pid = pi.dwProcessId;
    return true;
}

bool Child::WaitForExit(DWORD dwTimeoutMs) const
{
    return m_h == nullptr || ::WaitForSingleObject(m_h, dwTimeoutMs) == WAIT_OBJECT_0;
}

void Child::Kill()
{
    if (m_h == nullptr || WaitForExit(0)) return;
    ::TerminateProcess(m_h, 1);
    WaitForExit(10000);
}

HWND VisibleDialog(DWORD pid, const wchar_t* pszCaption)
{
    for (HWND hWnd : TopLevelWindowsOf(pid)) {
        if (!::IsWindowVisible(hWnd) || ClassOf(hWnd) != L"#32770") continue;
        wchar_t text[64] = {};
        ::GetWindowTextW(hWnd, text, 64);
        if (lstrcmpW(text, pszCaption) == 0) return hWnd;
    }
    return nullptr;
}

bool HasTrayIcon(DWORD pid)
{
    for (HWND hWnd : TopLevelWindowsOf(pid)) {
        if (::IsWindowVisible(hWnd) || ClassOf(hWnd).compare(0, 4, L"Afx:") != 0) continue;
        NOTIFYICONDATAW nid = {};
        nid.cbSize = sizeof(nid);
        nid.hWnd = hWnd;
        nid.uID = kTrayIconId;
        if (::Shell_NotifyIconW(NIM_MODIFY, &nid)) return true;
    }
    return false;
}

StartTimes WaitForStart(const Child& child, const wchar_t* pszCaption, double t0, DWORD dwTimeoutMs)
{
    StartTimes times;
    while (NowMs() - t0 < dwTimeoutMs && (times.dialogMs < 0 || times.trayMs < 0)) {
        if (times.dialogMs < 0) {
            times.hDialog = VisibleDialog(child.Id(), pszCaption);
            if (times.hDialog != nullptr) times.dialogMs = NowMs() - t0;
        }
        if (times.trayMs < 0 && HasTrayIcon(child.Id())) times.trayMs = NowMs() - t0;
        if (child.WaitForExit(0)) break;
        ::Sleep(1);
    }
    return times;
}

void EndProgram(Child& child, HWND hDialog)
{
    if (hDialog != nullptr) ::PostMessageW(hDialog, WM_COMMAND, kExitCommand, 0);
    if (!child.WaitForExit(15000)) child.Kill();
}

void PostClick(HWND hDialog, int nButtonId)
{
    ::PostMessageW(hDialog, WM_COMMAND, MAKEWPARAM(nButtonId, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(hDialog, nButtonId)));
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
