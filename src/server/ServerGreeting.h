// Whether a Subversion server answers on a local port: svnserve greets every
// new connection with a line that begins "( success".
#pragma once

#include <windows.h>

#include <memory>

enum GreetingResult {
    GreetingReceived,  // connected and the greeting arrived
    GreetingRefused,   // nothing accepted the connection (on 127.0.0.1 or ::1)
    GreetingSilent,    // connected, but no greeting arrived in time (or another text did)
    GreetingPending,   // CGreetingProbe only: the attempt is still under way
};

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
    // Drops the attempt.
    void End();

private:
    std::unique_ptr<struct GreetingAttempts> m_pAttempts;
};
