#include "backup/BackupTrace.h"

#include <windows.h>

#include <mutex>
#include <string>

namespace backup_trace {

namespace {

constexpr wchar_t kVariable[] = L"DEPOTWARDEN_BACKUP_TRACE";
constexpr int kMaxEntries = 32;

struct Entry {
    const char* pszName;
    long long nTicks;  // a step's sum, a point's moment
    long nCount;       // 0 for a point
};

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

Entry s_entries[kMaxEntries];
int s_nEntries = 0;

bool Enabled()
{
    static const bool bEnabled = ::GetEnvironmentVariableW(kVariable, nullptr, 0) > 1;
    return bEnabled;
}

long long Ticks()
{
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// The entry of this name; nullptr when the table is full. Lock() held.
Entry* EntryOf(const char* pszName, bool& bNew)
{
    for (int i = 0; i < s_nEntries; ++i) {
        if (s_entries[i].pszName == pszName) {
            bNew = false;
            return &s_entries[i];
        }
    }
    if (s_nEntries == kMaxEntries) return nullptr;
    bNew = true;
    s_entries[s_nEntries] = Entry{pszName, 0, 0};
    return &s_entries[s_nEntries++];
}

}  // namespace

CStep::CStep(const char* pszStep) : m_pszStep(pszStep), m_nStart(Enabled() ? Ticks() : 0) {}

CStep::~CStep()
{
    if (!Enabled()) return;
    const long long nTicks = Ticks() - m_nStart;
    std::lock_guard<std::mutex> guard(Lock());
    bool bNew = false;
    if (Entry* pEntry = EntryOf(m_pszStep, bNew)) {
        pEntry->nTicks += nTicks;
        ++pEntry->nCount;
    }
}

void Mark(const char* pszPoint)
{
    if (!Enabled()) return;
    const long long nNow = Ticks();
    std::lock_guard<std::mutex> guard(Lock());
    bool bNew = false;
    Entry* pEntry = EntryOf(pszPoint, bNew);
    if (pEntry && bNew) pEntry->nTicks = nNow;
}

void Flush()
{
    if (!Enabled()) return;
    wchar_t szPath[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(kVariable, szPath, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    HANDLE hFile = ::CreateFileW(szPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return;
    std::lock_guard<std::mutex> guard(Lock());
    for (int i = 0; i < s_nEntries; ++i) {
        const std::string line = std::to_string(s_entries[i].nTicks) + "\t" + std::to_string(s_entries[i].nCount) +
                                 "\t" + s_entries[i].pszName + "\r\n";
        DWORD dwWritten = 0;
        ::WriteFile(hFile, line.data(), static_cast<DWORD>(line.size()), &dwWritten, nullptr);
    }
    ::CloseHandle(hFile);
}

}  // namespace backup_trace
