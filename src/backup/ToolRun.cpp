#include "backup/ToolRun.h"

#include "backup/BackupTrace.h"
#include "common/HandleInheritance.h"

#include <vector>

namespace {

constexpr DWORD kPollMs = 20;
constexpr DWORD kTerminateWaitMs = 5000;

// Tools without a console write in the ANSI code page.
CString DecodeToolOutput(const std::string& bytes)
{
    if (bytes.empty()) return CString();
    const int nLength = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (nLength <= 0) return CString();
    std::vector<wchar_t> text(nLength);
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), nLength);
    return CString(std::wstring(text.data(), text.size()).c_str());
}

// Moves whatever the pipe holds into bytes without blocking.
void DrainPipe(HANDLE hRead, std::string& bytes)
{
    for (;;) {
        DWORD dwAvailable = 0;
        if (!::PeekNamedPipe(hRead, nullptr, 0, nullptr, &dwAvailable, nullptr) || dwAvailable == 0) return;
        char buffer[4096];
        DWORD dwRead = 0;
        const DWORD dwWanted = dwAvailable < sizeof(buffer) ? dwAvailable : sizeof(buffer);
        if (!::ReadFile(hRead, buffer, dwWanted, &dwRead, nullptr) || dwRead == 0) return;
        bytes.append(buffer, dwRead);
    }
}

bool FitsAnsiCodePage(const CString& strText)
{
    if (strText.IsEmpty()) return true;
    BOOL bDefaultUsed = FALSE;
    const int nLength = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, strText, strText.GetLength(), nullptr, 0,
                                              nullptr, &bDefaultUsed);
    return nLength > 0 && !bDefaultUsed;
}

}  // namespace

ToolRunResult RunTool(const CString& strCommandLine, const std::function<bool()>& fnCancel)
{
    ToolRunResult result;
    HANDLE hRead = nullptr;
    HANDLE hWrite = nullptr;
    if (!::CreatePipe(&hRead, &hWrite, nullptr, 0)) {
        result.dwError = ::GetLastError();
        return result;
    }
    CHandle read(hRead);
    CHandle write(hWrite);

    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    si.hStdInput = nullptr;
    si.hStdOutput = hWrite;
    si.hStdError = hWrite;
    PROCESS_INFORMATION pi = {};
    std::vector<wchar_t> commandLine(strCommandLine.Str().begin(), strCommandLine.Str().end());
    commandLine.push_back(L'\0');
    {
        // Only the child's end is inherited, and only by this child: a tool
        // started meanwhile on another thread would hold a copy of it, and
        // this pipe would then end only when that tool ends.
        std::lock_guard<std::mutex> guard(HandleInheritanceLock());
        backup_trace::CStep step("tool process created");
        ::SetHandleInformation(hWrite, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        const BOOL bCreated = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                               CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
        if (!bCreated) result.dwError = ::GetLastError();
        write.Close();  // the pipe ends when the tool's copy closes
        if (!bCreated) return result;
    }
    result.bStarted = true;
    CHandle process(pi.hProcess);
    CHandle thread(pi.hThread);

    std::string bytes;
    for (;;) {
        const DWORD dwWait = ::WaitForSingleObject(process, kPollMs);
        DrainPipe(read, bytes);
        if (dwWait != WAIT_TIMEOUT) break;
        if (fnCancel && fnCancel()) {
            ::TerminateProcess(process, 1);
            // Termination is quick; the bound only keeps a wedged process
            // from holding the run for ever.
            ::WaitForSingleObject(process, kTerminateWaitMs);
            result.bCancelled = true;
            break;
        }
    }
    // The rest of the output, up to the pipe's end.
    for (;;) {
        char buffer[4096];
        DWORD dwRead = 0;
        if (!::ReadFile(read, buffer, sizeof(buffer), &dwRead, nullptr) || dwRead == 0) break;
        bytes.append(buffer, dwRead);
    }
    ::GetExitCodeProcess(process, &result.dwExitCode);
    result.strOutput = DecodeToolOutput(bytes);
    return result;
}

BOOL ToolArgumentPath(const CString& strPath, CString& strArgument)
{
    if (FitsAnsiCodePage(strPath)) {
        strArgument = strPath;
        return TRUE;
    }
    const DWORD dwLength = ::GetShortPathNameW(strPath, nullptr, 0);
    if (dwLength == 0) return FALSE;
    std::vector<wchar_t> buffer(dwLength + 1);
    const DWORD dwGot = ::GetShortPathNameW(strPath, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (dwGot == 0 || dwGot >= buffer.size()) return FALSE;
    const CString strShort(std::wstring(buffer.data(), dwGot).c_str());
    if (!FitsAnsiCodePage(strShort)) return FALSE;
    strArgument = strShort;
    return TRUE;
}
