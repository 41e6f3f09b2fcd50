#include "StandinServer.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <fstream>

#include "LinuxCommand.h"
#include "TestEnvironment.h"
#include "UnixPath.h"

namespace testsupport {

StandinServer::StandinServer() : m_folder(testenv::MakeTempDir(L"standin"))
{
    ::CopyFileW(testenv::StandinExe().c_str(), ExePath().c_str(), FALSE);
}

StandinServer::~StandinServer()
{
    testenv::RemoveTree(m_folder);
}

std::vector<std::wstring> StandinServer::CommandLines() const
{
    return StandinCommandLines(m_folder);
}

void StandinServer::ClearLog() const
{
    ::DeleteFileW((m_folder + L"\\svnserve-standin.log").c_str());
}

void StandinServer::SetMode(const std::string& mode) const
{
    std::wstring path = m_folder + L"\\svnserve-standin.mode";
    if (mode.empty()) {
        ::DeleteFileW(path.c_str());
        return;
    }
    std::ofstream out(UnixPathOf(path), std::ios::trunc);
    out << mode << "\n";
}

std::vector<std::wstring> StandinCommandLines(const std::wstring& folder)
{
    std::vector<std::wstring> lines;
    std::ifstream in(UnixPathOf(folder + L"\\svnserve-standin.log"));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(WideOfUtf8(line));
    }
    return lines;
}

RepositoryRoot::RepositoryRoot(const std::vector<std::string>& repositories)
    : m_path(testenv::MakeTempDir(L"repos"))
{
    for (const std::string& name : repositories) {
        // A name may be a path ("team/project"): its folders are made first.
        std::string dir = UnixPathOf(m_path) + "/" + name;
        const std::string parent = dir.substr(0, dir.rfind('/'));
        RunLinuxCommand("mkdir -p " + ShellQuote(parent) + " && svnadmin create " + ShellQuote(dir), 60000);
    }
}

RepositoryRoot::~RepositoryRoot()
{
    testenv::RemoveTree(m_path);
}

bool SvnList(unsigned nPort, const std::string& repository, std::string* pOutput)
{
    std::string url = "svn://127.0.0.1:" + std::to_string(nPort) + "/" + repository;
    LinuxCommandResult r = RunLinuxCommand(
        "svn ls --non-interactive --no-auth-cache " + ShellQuote(url), 30000);
    if (pOutput != nullptr) *pOutput = r.out + r.err;
    return r.started && r.exitCode == 0;
}

bool PortAccepts(unsigned nPort)
{
    static const bool s_bStarted = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!s_bStarted) return false;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(nPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool bConnected = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::closesocket(s);
    return bConnected;
}

unsigned NextTestPort()
{
    // Ports above the usual ephemeral range start of Linux (32768) are avoided;
    // each test program starts from its own block, by process id.
    static std::atomic<unsigned> s_next{20000 + (::GetCurrentProcessId() % 400) * 20};
    return s_next++;
}

}  // namespace testsupport
