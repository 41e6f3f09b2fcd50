// The Subversion server side of the benchmark: whether a port greets like
// svnserve, the real svn client, a repository root, and the "svnserve"
// service.
#pragma once

#include <windows.h>

#include <string>

namespace bench {

// Starts Winsock once; false when it cannot.
bool StartSockets();
// True when 127.0.0.1:port accepts a connection and sends svnserve's
// greeting ("( success ( ...").
bool PortGreets(unsigned port);
// True when nothing accepts connections on 127.0.0.1:port.
bool PortFree(unsigned port);
// Runs `svn ls svn://127.0.0.1:<port>/<repository>` with the real client.
bool SvnList(unsigned port, const std::string& repository);

// A repository root in a new temporary folder holding one repository, made
// by the real svnadmin; removed with everything in it on destruction.
class RepositoryRoot {
public:
    explicit RepositoryRoot(const std::string& repository);
    ~RepositoryRoot();
    RepositoryRoot(const RepositoryRoot&) = delete;
    RepositoryRoot& operator=(const RepositoryRoot&) = delete;
    bool Valid() const { return m_bValid; }
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
    bool m_bValid = false;
};

// A new temporary folder, removed with everything in it on destruction.
class TempFolder {
public:
    explicit TempFolder(const wchar_t* pszPrefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

// Removes a folder and everything in it (through the Linux rm, since the
// files svnadmin makes are read-only).
void RemoveFolder(const std::wstring& path);

// The "svnserve" service for the length of the benchmark: created with a
// binary path on construction (when no such service exists yet), stopped and
// deleted on destruction.
class ScopedService {
public:
    explicit ScopedService(const std::wstring& binaryPath);
    ~ScopedService();
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

    bool Created() const { return m_bCreated; }
    // SERVICE_RUNNING, SERVICE_STOPPED...; 0 when it cannot be queried.
    DWORD State() const;
    bool Start() const;
    // Sends the stop control (when running) and waits, bounded, for STOPPED.
    bool Stop() const;

private:
    bool m_bCreated = false;
};

bool ServiceExists(const wchar_t* pszName);

}  // namespace bench
