// A private copy of the stand-in svnserve.exe in a folder of its own, so a
// test owns the copy's command-line log and failure mode, and a repository
// root with repositories made by the real svnadmin. The stand-in is for what
// the real svnserve.exe (RealServer.h) cannot be made to do on request:
// never greet, answer late, end at a chosen moment, log its command lines.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class StandinServer {
public:
    StandinServer();   // copies the stand-in into a new temp folder
    ~StandinServer();  // removes the folder
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    const std::wstring& Folder() const { return m_folder; }
    std::wstring ExePath() const { return m_folder + L"\\svnserve.exe"; }

    // The command lines it was started with, one per start, oldest first.
    std::vector<std::wstring> CommandLines() const;
    void ClearLog() const;
    // "silent", "exit <code> <text>", "delay <ms>", or "" for normal.
    void SetMode(const std::string& mode) const;

private:
    std::wstring m_folder;
};

// The command lines the stand-in in that folder was started with, one per
// start, oldest first (its log beside it).
std::vector<std::wstring> StandinCommandLines(const std::wstring& folder);

// A repository root (temp folder) holding repositories made with svnadmin.
class RepositoryRoot {
public:
    // Each repository a name or a path below the root ("team/project").
    explicit RepositoryRoot(const std::vector<std::string>& repositories = {"repo"});
    ~RepositoryRoot();
    RepositoryRoot(const RepositoryRoot&) = delete;
    RepositoryRoot& operator=(const RepositoryRoot&) = delete;

    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

// Runs `svn ls svn://127.0.0.1:<port>/<repository>` with the real client;
// true when it listed the repository. The output goes to pOutput.
bool SvnList(unsigned nPort, const std::string& repository, std::string* pOutput = nullptr);

// True when something accepts TCP connections on 127.0.0.1:<port>.
bool PortAccepts(unsigned nPort);

// A port number unlikely to be taken, distinct for each call in a run.
unsigned NextTestPort();

}  // namespace testsupport
