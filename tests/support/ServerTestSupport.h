// Helpers shared by the server-control tests: a private copy of the stand-in
// svnserve.exe, free loopback ports, Linux servers, and a window that
// receives posted messages while the test thread waits alertably, as the
// dialog's message loop does.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "LinuxCommand.h"
#include "TestEnvironment.h"
#include "UnixPath.h"

namespace servertest {

inline void StartWinsock()
{
    static bool s_bStarted = false;
    if (!s_bStarted) {
        WSADATA data;
        s_bStarted = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
}

// A TCP port nothing listens on at the moment (the system's choice).
inline unsigned FreeLoopbackPort()
{
    StartWinsock();
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    int nLength = sizeof(address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &nLength);
    ::closesocket(s);
    return ::ntohs(address.sin_port);
}

// Calls the predicate, waiting alertably in between, until it holds or the
// time is up; returns its last result.
inline bool WaitUntil(const std::function<bool()>& predicate, DWORD dwTimeoutMs, DWORD dwStepMs = 10)
{
    const DWORD dwStart = ::GetTickCount();
    for (;;) {
        if (predicate()) return true;
        if (::GetTickCount() - dwStart >= dwTimeoutMs) return false;
        ::SleepEx(dwStepMs, TRUE);
    }
}

// Ends a CServerProcess as its owners do: the termination, then (waiting
// alertably) its end and the last of its output, then the release.
template <class Process>
inline void EndProcess(Process& process)
{
    process.Terminate();
    WaitUntil([&] { return process.HasExited() == TRUE; }, 5000);
    WaitUntil([&] { return process.OutputEnded() == TRUE; }, 1000);
    process.Release();
}

// A folder of the test's own with a copy of the stand-in, so that its mode
// file and start log belong to this test alone, and a repository root.
class StandinFolder {
public:
    StandinFolder()
    {
        m_dir = testenv::MakeTempDir(L"dw-server");
        m_exe = m_dir + L"\\svnserve.exe";
        m_root = m_dir + L"\\root";
        m_bOk = !m_dir.empty() && ::CopyFileW(testenv::StandinExe().c_str(), m_exe.c_str(), FALSE) &&
                ::CreateDirectoryW(m_root.c_str(), nullptr);
    }
    ~StandinFolder() { testenv::RemoveTree(m_dir); }
    StandinFolder(const StandinFolder&) = delete;
    StandinFolder& operator=(const StandinFolder&) = delete;

    bool Ok() const { return m_bOk; }
    const std::wstring& Dir() const { return m_dir; }
    const std::wstring& Exe() const { return m_exe; }
    const std::wstring& Root() const { return m_root; }

    // Writes the first line of svnserve-standin.mode ("silent", "exit 1 text", ...).
    void SetMode(const std::string& line) const
    {
        std::ofstream file(Utf8Of(m_dir + L"\\svnserve-standin.mode").c_str(), std::ios::binary);
        file << line << "\n";
    }

    // The command line of the Normal run mode, as the dialog builds it.
    std::wstring DaemonCommandLine(unsigned nPort) const
    {
        return L"\"" + m_exe + L"\" -d -r \"" + m_root + L"\" --listen-port " + std::to_wstring(nPort) +
               L" --listen-host 0.0.0.0";
    }

    // Makes an empty repository root\<name> with the Linux svnadmin.
    bool CreateRepository(const std::wstring& name) const
    {
        LinuxCommandResult result =
            RunLinuxCommand("svnadmin create " + ShellQuote(UnixPathOf(m_root + L"\\" + name)), 30000);
        return result.exitCode == 0;
    }

private:
    std::wstring m_dir;
    std::wstring m_exe;
    std::wstring m_root;
    bool m_bOk = false;
};

// Runs a Linux shell command and returns its exit code (kNoLinuxExitCode
// when it could not be run).
inline int LinuxExitCode(const std::string& commandLine, DWORD dwTimeoutMs = 20000)
{
    return RunLinuxCommand(commandLine, dwTimeoutMs).exitCode;
}

// Whether a Linux svnserve with this listen port still runs.
inline bool LinuxServerRunsOnPort(unsigned nPort)
{
    // [s]vnserve keeps pgrep from finding the shell that runs it.
    return LinuxExitCode("pgrep -f -- '[s]vnserve .*--listen-port " + std::to_string(nPort) + "( |$)'") == 0;
}

// A Linux svnserve in the foreground on 127.0.0.1 (or another host).
inline bool StartLinuxServer(LinuxProcess& process, const std::wstring& root, unsigned nPort,
                             const char* pszHost = "127.0.0.1")
{
    return process.Start("exec svnserve --foreground -d -r " + ShellQuote(UnixPathOf(root)) + " --listen-port " +
                         std::to_string(nPort) + " --listen-host " + pszHost);
}

struct PostedMessage {
    UINT nMsg;
    WPARAM wParam;
    LPARAM lParam;
    DWORD dwTick;  // GetTickCount when it was taken from the queue
};

// A message-only window of the test thread and a message loop that waits
// alertably, so completion routines and APCs run while it waits.
class MessageSink {
public:
    MessageSink()
    {
        m_hWnd = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr);
    }
    ~MessageSink()
    {
        if (m_hWnd) ::DestroyWindow(m_hWnd);
    }
    MessageSink(const MessageSink&) = delete;
    MessageSink& operator=(const MessageSink&) = delete;

    HWND Handle() const { return m_hWnd; }
    std::vector<PostedMessage>& Received() { return m_received; }

    // Runs the loop until the predicate holds or the time is up. Messages
    // posted to the window in [WM_APP, 0xBFFF] are recorded, others dispatched.
    bool PumpUntil(const std::function<bool()>& predicate, DWORD dwTimeoutMs)
    {
        const DWORD dwStart = ::GetTickCount();
        for (;;) {
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.hwnd == m_hWnd && msg.message >= WM_APP && msg.message <= 0xBFFF) {
                    m_received.push_back({msg.message, msg.wParam, msg.lParam, ::GetTickCount()});
                } else {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageW(&msg);
                }
            }
            if (predicate()) return true;
            DWORD dwElapsed = ::GetTickCount() - dwStart;
            if (dwElapsed >= dwTimeoutMs) return false;
            // Woken by a message or an APC, or after a short step to look again.
            DWORD dwWait = dwTimeoutMs - dwElapsed < kStepMs ? dwTimeoutMs - dwElapsed : kStepMs;
            ::MsgWaitForMultipleObjectsEx(0, nullptr, dwWait, QS_ALLINPUT, MWMO_ALERTABLE | MWMO_INPUTAVAILABLE);
        }
    }

    // Runs the loop for the whole time.
    void PumpFor(DWORD dwMs)
    {
        PumpUntil([] { return false; }, dwMs);
    }

private:
    static constexpr DWORD kStepMs = 10;
    HWND m_hWnd = nullptr;
    std::vector<PostedMessage> m_received;
};

}  // namespace servertest
