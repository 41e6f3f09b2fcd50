#include "server/ServerProcess.h"
#include "common/HandleInheritance.h"

#include "common/SignalWatch.h"

#include <string>
#include <vector>

namespace {

// The pipe's own buffer: the server can write this much before it blocks,
// however long the owning thread goes without an alertable wait.
constexpr DWORD kPipeBufferSize = 64 * 1024;
// Bytes of output kept; older output is dropped.
constexpr size_t kOutputLimit = 16 * 1024;

LONG g_nPipeCounter = 0;

// One overlapped read chain on the read end of the output pipe. Each
// completion appends what arrived and issues the next read; the chain ends at
// the first failure (broken pipe once every write end is closed, or
// cancellation). The OVERLAPPED and the buffer belong to the pending read
// until its completion routine has run, so the object may only be freed then;
// an owner that cannot wait that long abandons it, and the routine frees it.
struct OutputReader {
    OVERLAPPED ov;  // first member: the completion routine gets its address
    HANDLE hPipe = nullptr;
    std::string* pOutput = nullptr;  // null once abandoned
    bool bPending = false;
    bool bEnded = false;
    char buffer[4096];

    OutputReader() { ZeroMemory(&ov, sizeof(ov)); }

    void Issue();
    void Append(DWORD dwBytes);
};

void CALLBACK OnOutputRead(DWORD dwError, DWORD dwBytes, LPOVERLAPPED pOverlapped)
{
    OutputReader* pReader = reinterpret_cast<OutputReader*>(pOverlapped);
    pReader->bPending = false;
    if (pReader->pOutput == nullptr) {
        delete pReader;
        return;
    }
    if (dwBytes > 0) pReader->Append(dwBytes);
    if (dwError == ERROR_SUCCESS || dwError == ERROR_MORE_DATA) {
        pReader->Issue();
    } else {
        pReader->bEnded = true;
    }
}

void OutputReader::Issue()
{
    ZeroMemory(&ov, sizeof(ov));
    if (::ReadFileEx(hPipe, buffer, sizeof(buffer), &ov, OnOutputRead)) {
        bPending = true;
    } else {
        bEnded = true;
    }
}

void OutputReader::Append(DWORD dwBytes)
{
    pOutput->append(buffer, dwBytes);
    if (pOutput->size() <= kOutputLimit) return;
    size_t nDrop = pOutput->size() - kOutputLimit;
    // Start the kept text at a character boundary if it is UTF-8 (skip
    // continuation bytes); in an ANSI text this drops at most three more bytes.
    for (int i = 0; i < 3 && nDrop < pOutput->size() &&
                    (static_cast<unsigned char>((*pOutput)[nDrop]) & 0xC0) == 0x80;
         ++i) {
        ++nDrop;
    }
    pOutput->erase(0, nDrop);
}

// The length of the longest prefix that is well-formed UTF-8, where a
// sequence cut off by the end of the bytes counts as well-formed; -1 when the
// bytes are not UTF-8. (MultiByteToWideChar cannot check UTF-8 on Windows 2000.)
int ValidUtf8Length(const std::string& bytes)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        size_t nExtra = 0;
        unsigned minValue = 0;
        unsigned value = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            nExtra = 1;
            value = c & 0x1F;
            minValue = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            nExtra = 2;
            value = c & 0x0F;
            minValue = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            nExtra = 3;
            value = c & 0x07;
            minValue = 0x10000;
        } else {
            return -1;
        }
        size_t j = 1;
        for (; j <= nExtra && i + j < n; ++j) {
            if ((p[i + j] & 0xC0) != 0x80) return -1;
            value = (value << 6) | (p[i + j] & 0x3F);
        }
        if (j <= nExtra) return static_cast<int>(i);  // cut off at the end
        if (value < minValue || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
        i += nExtra + 1;
    }
    return static_cast<int>(n);
}

CString Decode(const std::string& bytes, UINT nCodePage, int nLength)
{
    if (nLength <= 0) return CString();
    int nChars = ::MultiByteToWideChar(nCodePage, 0, bytes.data(), nLength, nullptr, 0);
    if (nChars <= 0) return CString();
    std::wstring text(static_cast<size_t>(nChars), L'\0');
    ::MultiByteToWideChar(nCodePage, 0, bytes.data(), nLength, &text[0], nChars);
    return CString(text);
}

}  // namespace

struct CServerProcess::State {
    PROCESS_INFORMATION pi = {};
    CHandle hJob;
    CHandle hPipe;                    // read end of the output pipe
    OutputReader* pReader = nullptr;  // the read chain on hPipe
    CSignalWatch exitWatch;           // on pi.hProcess
    std::string output;               // the last kOutputLimit bytes

    ~State() { ReleaseHandles(); }

    void StopWatching() { exitWatch.Stop(); }

    // Ends the read chain without freeing memory a pending read may still
    // write: a read still pending is cancelled and abandoned to its
    // completion routine, which frees the reader when it runs.
    void StopReading()
    {
        if (pReader == nullptr) return;
        if (pReader->bPending) {
            pReader->pOutput = nullptr;
            ::CancelIo(hPipe);
        } else {
            delete pReader;
        }
        pReader = nullptr;
    }

    void ReleaseHandles()
    {
        StopWatching();
        StopReading();
        hPipe.Close();
        hJob.Close();
        if (pi.hThread != nullptr) ::CloseHandle(pi.hThread);
        if (pi.hProcess != nullptr) ::CloseHandle(pi.hProcess);
        pi = PROCESS_INFORMATION();
    }
};

namespace {

// The two ends of a new output pipe: the read end overlapped and private, the
// write end inheritable for the child.
BOOL CreateOutputPipe(CHandle& hRead, CHandle& hWrite, DWORD& dwError)
{
    wchar_t szName[96];
    wsprintfW(szName, L"\\\\.\\pipe\\depotwarden-server-output-%lu-%ld", ::GetCurrentProcessId(),
              ::InterlockedIncrement(&g_nPipeCounter));

    const DWORD dwPipeMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT;
    HANDLE h = ::CreateNamedPipeW(szName, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                  dwPipeMode, 1, 0, kPipeBufferSize, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_INVALID_PARAMETER) {
        // Windows 2000 before SP2 does not know FILE_FLAG_FIRST_PIPE_INSTANCE.
        h = ::CreateNamedPipeW(szName, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED, dwPipeMode, 1, 0,
                               kPipeBufferSize, 0, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) {
        dwError = ::GetLastError();
        return FALSE;
    }
    hRead.Attach(h);

    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    h = ::CreateFileW(szName, GENERIC_WRITE, 0, &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        dwError = ::GetLastError();
        hRead.Close();
        return FALSE;
    }
    hWrite.Attach(h);

    // The client end was opened after the server end, so the pipe is
    // connected already; reads can begin.
    return TRUE;
}

}  // namespace

CServerProcess::CServerProcess() : m_state(new State) {}

CServerProcess::~CServerProcess()
{
    // Without a job (the system refused the assignment) only an explicit
    // termination keeps the server from outliving us.
    if (IsStarted() && !m_state->hJob && !HasExited()) ::TerminateProcess(m_state->pi.hProcess, 0);
    Release();
}

BOOL CServerProcess::Start(const CString& strCommandLine, DWORD& dwError)
{
    Release();
    m_state->output.clear();
    dwError = ERROR_SUCCESS;

    CHandle hRead;
    CHandle hWrite;
    // The write end is inheritable from its creation to its close below; no
    // other child may start meanwhile and take a copy of it.
    std::unique_lock<std::mutex> inheritance(HandleInheritanceLock());
    if (!CreateOutputPipe(hRead, hWrite, dwError)) return FALSE;

    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = hWrite;
    si.hStdError = hWrite;

    std::vector<wchar_t> commandLine(strCommandLine.GetString(),
                                     strCommandLine.GetString() + strCommandLine.GetLength() + 1);
    PROCESS_INFORMATION pi = {};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                          nullptr, nullptr, &si, &pi)) {
        dwError = ::GetLastError();
        return FALSE;
    }
    // Only the child holds the write end now, so its end breaks the pipe.
    hWrite.Close();
    inheritance.unlock();

    CHandle hJob(::CreateJobObjectW(nullptr, nullptr));
    if (hJob) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        // A job we are already in may forbid nesting (before Windows 8): then
        // the server runs without one.
        if (!::SetInformationJobObject(hJob, JobObjectExtendedLimitInformation, &limits, sizeof(limits)) ||
            !::AssignProcessToJobObject(hJob, pi.hProcess)) {
            hJob.Close();
        }
    }

    if (::ResumeThread(pi.hThread) == static_cast<DWORD>(-1)) {
        dwError = ::GetLastError();
        ::TerminateProcess(pi.hProcess, 0);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
        return FALSE;
    }

    m_state->pi = pi;
    m_state->hJob = std::move(hJob);
    m_state->hPipe = std::move(hRead);
    m_state->pReader = new OutputReader;
    m_state->pReader->hPipe = m_state->hPipe;
    m_state->pReader->pOutput = &m_state->output;
    m_state->pReader->Issue();
    return TRUE;
}

BOOL CServerProcess::IsStarted() const
{
    return m_state->pi.hProcess != nullptr;
}

BOOL CServerProcess::HasExited(DWORD* pExitCode) const
{
    if (!IsStarted()) return FALSE;
    if (!IsSignaled(m_state->pi.hProcess)) return FALSE;
    if (pExitCode != nullptr) {
        DWORD dwCode = 0;
        ::GetExitCodeProcess(m_state->pi.hProcess, &dwCode);
        *pExitCode = dwCode;
    }
    return TRUE;
}

BOOL CServerProcess::Terminate(DWORD* pdwError)
{
    if (!IsStarted()) return TRUE;
    if (::TerminateProcess(m_state->pi.hProcess, 0)) return TRUE;
    const DWORD dwError = ::GetLastError();
    // Terminating a process that has already ended fails with access denied.
    if (HasExited()) return TRUE;
    if (pdwError != nullptr) *pdwError = dwError;
    return FALSE;
}

void CServerProcess::Release()
{
    if (!IsStarted()) return;
    m_state->ReleaseHandles();
}

BOOL CServerProcess::OutputEnded() const
{
    const OutputReader* pReader = m_state->pReader;
    return pReader == nullptr || pReader->bEnded;
}

BOOL CServerProcess::WatchExit(HWND hWnd, UINT nMsg)
{
    StopWatching();
    if (!IsStarted()) return FALSE;
    return m_state->exitWatch.Start(m_state->pi.hProcess, hWnd, nMsg);
}

void CServerProcess::StopWatching()
{
    m_state->StopWatching();
}

WPARAM CServerProcess::WatchCookie() const
{
    return m_state->exitWatch.IsWatching() ? m_state->exitWatch.Cookie() : 0;
}

CString CServerProcess::OutputText() const
{
    const std::string& bytes = m_state->output;
    int nValid = ValidUtf8Length(bytes);
    if (nValid >= 0) return Decode(bytes, CP_UTF8, nValid);
    return Decode(bytes, CP_ACP, static_cast<int>(bytes.size()));
}

CString CServerProcess::OutputTail(int nLines) const
{
    if (nLines <= 0) return CString();
    const std::wstring text = OutputText().Str();
    std::vector<std::wstring> lines;
    size_t nStart = 0;
    while (nStart <= text.size()) {
        size_t nEnd = text.find(L'\n', nStart);
        if (nEnd == std::wstring::npos) nEnd = text.size();
        std::wstring line = text.substr(nStart, nEnd - nStart);
        while (!line.empty() && (line.back() == L'\r' || line.back() == L' ' || line.back() == L'\t')) {
            line.pop_back();
        }
        if (line.find_first_not_of(L" \t") != std::wstring::npos) lines.push_back(line);
        nStart = nEnd + 1;
    }
    size_t nFirst = lines.size() > static_cast<size_t>(nLines) ? lines.size() - static_cast<size_t>(nLines) : 0;
    std::wstring result;
    for (size_t i = nFirst; i < lines.size(); ++i) {
        if (!result.empty()) result += L"\r\n";
        result += lines[i];
    }
    return CString(result);
}

const PROCESS_INFORMATION& CServerProcess::Info() const
{
    return m_state->pi;
}

DWORD CServerProcess::ProcessId() const
{
    return m_state->pi.dwProcessId;
}
