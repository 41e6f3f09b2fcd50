// Whether a Subversion server answers on a local port: svnserve greets every
// new connection with a line that begins "( success".
#pragma once

#include <windows.h>

enum GreetingResult {
    GreetingReceived,  // connected and the greeting arrived
    GreetingRefused,   // nothing accepted the connection (on 127.0.0.1 or ::1)
    GreetingSilent,    // connected, but no greeting arrived in time (or another text did)
};

// Tries 127.0.0.1 and then ::1, waiting at most dwTimeoutMs in all.
GreetingResult ProbeServerGreeting(unsigned nPort, DWORD dwTimeoutMs);
