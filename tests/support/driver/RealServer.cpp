#include <winsock2.h>

#include "RealServer.h"

#include "LinuxCommand.h"
#include "TestEnvironment.h"
#include "UnixPath.h"

namespace testsupport {

namespace {

// A path the file functions take whatever its length.
std::wstring Extended(const std::wstring& path)
{
    if (path.compare(0, 4, L"\\\\?\\") == 0) return path;
    return L"\\\\?\\" + path;
}

bool WriteTextFile(const std::wstring& path, const std::string& text)
{
    HANDLE h = ::CreateFileW(Extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD dwWritten = 0;
    BOOL bOk = ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &dwWritten, nullptr);
    ::CloseHandle(h);
    return bOk && dwWritten == text.size();
}

std::string ReadWholeFile(HANDLE h)
{
    std::string text;
    ::SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD dwRead = 0;
    while (::ReadFile(h, buffer, sizeof(buffer), &dwRead, nullptr) && dwRead > 0) text.append(buffer, dwRead);
    return text;
}

}  // namespace

bool HaveRealServer()
{
    const std::wstring dir = testenv::RealServerDir();
    return !dir.empty() && ::GetFileAttributesW(RealServerExe().c_str()) != INVALID_FILE_ATTRIBUTES &&
           ::GetFileAttributesW(RealAdminExe().c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring RealServerExe()
{
    return testenv::RealServerDir() + L"\\svnserve.exe";
}

std::wstring RealAdminExe()
{
    return testenv::RealServerDir() + L"\\svnadmin.exe";
}

bool PlaceRealServer(const std::wstring& folder)
{
    return ::CopyFileW(RealServerExe().c_str(), (folder + L"\\svnserve.exe").c_str(), FALSE) &&
           ::CopyFileW(RealAdminExe().c_str(), (folder + L"\\svnadmin.exe").c_str(), FALSE);
}

DWORD RunRealAdmin(const std::wstring& arguments, std::string* pOutput, DWORD dwTimeoutMs)
{
    if (pOutput != nullptr) pOutput->clear();
    // Its output goes to a temporary file both streams share.
    wchar_t szTemp[MAX_PATH] = {};
    wchar_t szFile[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, szTemp);
    ::GetTempFileNameW(szTemp, L"adm", 0, szFile);
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE hOut = ::CreateFileW(szFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (hOut == INVALID_HANDLE_VALUE) return ~0u;

    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    si.hStdInput = nullptr;
    si.hStdOutput = hOut;
    si.hStdError = hOut;
    std::wstring commandLine = L"\"" + RealAdminExe() + L"\" " + arguments;
    PROCESS_INFORMATION pi = {};
    DWORD dwExitCode = ~0u;
    if (::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                         &pi)) {
        if (::WaitForSingleObject(pi.hProcess, dwTimeoutMs) == WAIT_OBJECT_0) {
            ::GetExitCodeProcess(pi.hProcess, &dwExitCode);
        } else {
            ::TerminateProcess(pi.hProcess, 1);
            ::WaitForSingleObject(pi.hProcess, 5000);
        }
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    } else if (pOutput != nullptr) {
        *pOutput = "svnadmin.exe did not start, error " + std::to_string(::GetLastError());
    }
    if (pOutput != nullptr && dwExitCode != ~0u) *pOutput = ReadWholeFile(hOut);
    ::CloseHandle(hOut);
    return dwExitCode;
}

bool CreateWritableRepository(const std::wstring& path, std::string* pOutput)
{
    std::string output;
    // svnadmin takes the path as one argument; a trailing backslash would
    // escape the closing quote.
    std::wstring quoted = path;
    while (!quoted.empty() && quoted.back() == L'\\') quoted.pop_back();
    const DWORD dwExitCode = RunRealAdmin(L"create \"" + quoted + L"\"", &output);
    bool bOk = dwExitCode == 0 &&
               WriteTextFile(quoted + L"\\conf\\svnserve.conf", "[general]\r\nanon-access = write\r\n");
    if (!bOk && output.empty()) output = "svnadmin create exited with " + std::to_string(dwExitCode);
    if (pOutput != nullptr) *pOutput = output;
    return bOk;
}

bool CheckoutCommitLog(unsigned nPort, const std::string& repository, const std::string& message,
                       std::string* pOutput)
{
    const std::string url = ShellQuote("svn://127.0.0.1:" + std::to_string(nPort) + "/" + repository);
    const std::string svn = "svn --non-interactive --no-auth-cache ";
    const std::string script =
        "set -e; wc=$(mktemp -d); trap 'rm -rf \"$wc\"' EXIT; "
        "echo '> checkout'; " + svn + "checkout " + url + " \"$wc/wc\"; "
        "echo 'served by the real svnserve.exe' > \"$wc/wc/hello.txt\"; "
        "echo '> add'; " + svn + "add \"$wc/wc/hello.txt\"; "
        "echo '> commit'; " + svn + "commit -m " + ShellQuote(message) + " \"$wc/wc\"; "
        "echo '> log'; " + svn + "log " + url + "; "
        "echo '> cat'; " + svn + "cat " + url + "/hello.txt";
    LinuxCommandResult r = RunLinuxCommand(script, 120000);
    if (pOutput != nullptr) *pOutput = r.out + r.err;
    return r.started && r.exitCode == 0 && r.out.find(message) != std::string::npos &&
           r.out.find("served by the real svnserve.exe") != std::string::npos;
}

int YoungestRevision(const std::wstring& repositoryPath)
{
    std::wstring path = repositoryPath;
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    LinuxCommandResult r = RunLinuxCommand("svnlook youngest " + ShellQuote(UnixPathOf(path)), 30000);
    if (!r.started || r.exitCode != 0 || r.out.empty()) return -1;
    return std::atoi(r.out.c_str());
}

std::string ReadGreeting(unsigned nPort, DWORD dwTimeoutMs)
{
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return std::string();
    std::string greeting;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s != INVALID_SOCKET) {
        DWORD dwTimeout = dwTimeoutMs;
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&dwTimeout), sizeof(dwTimeout));
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<u_short>(nPort));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
            char buffer[512];
            int n = ::recv(s, buffer, sizeof(buffer), 0);
            if (n > 0) greeting.assign(buffer, n);
        }
        ::closesocket(s);
    }
    ::WSACleanup();
    return greeting;
}

}  // namespace testsupport
