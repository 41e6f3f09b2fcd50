// Ends a connection of the greeting check the way svnserve takes for a
// client's normal end, so that its log holds no error for it: svnserve logs
// every session that ends before a repository was opened (a dropped
// connection, a refused protocol version, a missing capability, an unknown
// repository) as an error, and one that ends between commands as nothing.
// So the check answers the greeting as a client would, opens a repository of
// the root anonymously, and then closes its side and reads until the server
// has closed its own.
#pragma once

#include <winsock2.h>

#include "server/ServerGreeting.h"

#include <string>

// One connection of the check, handed over as it stands.
struct GreetingSession {
    SOCKET s = INVALID_SOCKET;
    bool bConnecting = false;  // the connection may still be on its way
    bool bIPv6 = false;
    unsigned nPort = 0;
    std::string received;      // what was read of the greeting so far
    CString strRoot;           // the root the server serves (may be empty)
};

// Finishes the session on a pool thread (at most a few seconds) and closes
// the socket; closes it at once when no thread can take it.
void EndSessionInBackground(GreetingSession session);

// The same on the calling thread; for tests.
void EndSession(GreetingSession& session, DWORD dwTimeoutMs);
