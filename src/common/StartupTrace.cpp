#include "common/StartupTrace.h"

#include <windows.h>

namespace startup_trace {

namespace {

constexpr wchar_t kVariable[] = L"DEPOTWARDEN_STARTUP_TRACE";
constexpr LONG kMaxStamps = 32;

struct Stamp {
    const char* pszStep;
    LONGLONG ticks;
};

// Zero-initialised before any code runs; s_nState: 0 not yet looked up,
// 1 off, 2 on. A race of two first calls only looks the variable up twice.
Stamp s_stamps[kMaxStamps];
volatile LONG s_nCount = 0;
volatile LONG s_nState = 0;

bool Enabled()
{
    if (s_nState == 0) {
        const DWORD n = ::GetEnvironmentVariableW(kVariable, nullptr, 0);
        ::InterlockedExchange(&s_nState, n > 1 ? 2 : 1);
    }
    return s_nState == 2;
}

bool Seen(const char* pszStep, LONG nUpTo)
{
    for (LONG i = 0; i < nUpTo && i < kMaxStamps; ++i) {
        if (s_stamps[i].pszStep == pszStep) return true;
    }
    return false;
}

// "ticks<TAB>step<CR><LF>" into szLine; its length.
int FormatLine(char* szLine, int nSize, const Stamp& stamp)
{
    char szDigits[24];
    int nDigits = 0;
    unsigned long long value = static_cast<unsigned long long>(stamp.ticks);
    do {
        szDigits[nDigits++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && nDigits < 24);
    int n = 0;
    while (nDigits > 0 && n < nSize) szLine[n++] = szDigits[--nDigits];
    for (const char* p = "\t"; *p != 0 && n < nSize; ++p) szLine[n++] = *p;
    for (const char* p = stamp.pszStep; *p != 0 && n < nSize - 2; ++p) szLine[n++] = *p;
    szLine[n++] = '\r';
    szLine[n++] = '\n';
    return n;
}

}  // namespace

void Mark(const char* pszStep)
{
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    if (!Enabled() || Seen(pszStep, s_nCount)) return;
    const LONG i = ::InterlockedIncrement(&s_nCount) - 1;
    if (i >= kMaxStamps) return;
    s_stamps[i].ticks = now.QuadPart;
    s_stamps[i].pszStep = pszStep;
}

void Flush()
{
    if (!Enabled()) return;
    wchar_t szPath[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(kVariable, szPath, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    HANDLE hFile = ::CreateFileW(szPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return;
    const LONG nCount = s_nCount < kMaxStamps ? s_nCount : kMaxStamps;
    for (LONG i = 0; i < nCount; ++i) {
        if (s_stamps[i].pszStep == nullptr) continue;  // its writer was cut short
        char szLine[128];
        const int nLen = FormatLine(szLine, sizeof szLine, s_stamps[i]);
        DWORD dwWritten = 0;
        ::WriteFile(hFile, szLine, static_cast<DWORD>(nLen), &dwWritten, nullptr);
    }
    ::CloseHandle(hFile);
}

}  // namespace startup_trace
