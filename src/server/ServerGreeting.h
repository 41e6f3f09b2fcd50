// Whether a Subversion server answers on a local port: svnserve greets every
// new connection with a line that begins "( success". Every connection the
// check made is then ended as a client ends it (ServerSessionEnd.h), on a
// pool thread, so that the server logs no error for it.
#pragma once

#include <Afx.h>

#include <memory>
#include <string>

enum GreetingResult {
    GreetingReceived,  // connected and the greeting arrived
    GreetingRefused,   // nothing accepted the connection (on 127.0.0.1 or ::1)
    GreetingSilent,    // connected, but no greeting arrived in time (or another text did)
    GreetingPending,   // CGreetingProbe only: the attempt is still under way
};

// The URL path of a repository below the root that the check may open
// ("team/project", percent-encoded UTF-8; empty for the root itself or when
// there is none). Called on a pool thread.
using RepositoryPathFinder = std::string (*)(const CString& strRoot);

// Set once by the program: the server's room does not search roots itself.
void SetRepositoryPathFinder(RepositoryPathFinder pfn);

// Tries 127.0.0.1 and ::1 at once, waiting at most dwTimeoutMs in all. For
// checks off the GUI thread; the GUI thread uses CGreetingProbe.
GreetingResult ProbeServerGreeting(unsigned nPort, DWORD dwTimeoutMs);

// The same check without waiting: Begin starts an attempt, and each Poll
// looks at the sockets and says how it stands.
class CGreetingProbe {
public:
    CGreetingProbe();
    ~CGreetingProbe();
    CGreetingProbe(const CGreetingProbe&) = delete;
    CGreetingProbe& operator=(const CGreetingProbe&) = delete;

    // Starts a new attempt (an attempt under way is dropped).
    void Begin(unsigned nPort);
    // GreetingPending while the attempt goes on; then its result, once.
    GreetingResult Poll();
    // The root the server serves: the check opens one of its repositories.
    void SetRoot(const CString& strRoot);
    // Drops the attempt (its connections are ended in the background).
    void End();

private:
    std::unique_ptr<struct GreetingAttempts> m_pAttempts;
};
