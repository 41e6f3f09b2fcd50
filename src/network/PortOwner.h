// Who listens on a TCP port. svnserve sets SO_REUSEADDR before it binds, which
// on Windows lets it bind a port another program already listens on, so a
// conflict has to be found before the server starts.
#pragma once

#include <Afx.h>

#include "common/ServerResult.h"

#include <vector>

struct PortListener {
    DWORD dwProcessId = 0;  // 0 when the system does not say
    CString strImageName;   // e.g. "httpd.exe"; "System" for process 4; empty when unknown
};

// One listening endpoint as the system's table reports it.
struct ListenerEntry {
    unsigned nPort;
    DWORD dwProcessId;
};

// Source of the listener table; the real one asks GetExtendedTcpTable (loaded
// at run time, IPv4 and IPv6). Query returns FALSE when no table is available.
class IListenerTable {
public:
    virtual ~IListenerTable() = default;
    virtual BOOL Query(std::vector<ListenerEntry>& entries) = 0;
    // FALSE when nothing can be listening on the port, so that the table
    // need not be read; the real one answers with a test bind.
    virtual BOOL MayBeTaken(unsigned /*nPort*/) { return TRUE; }
};

// Installs another table source (null restores the real one); for tests.
void SetListenerTable(IListenerTable* pTable);

// TRUE when something listens on the port; then out names it as well as the
// system allows. A test bind with SO_EXCLUSIVEADDRUSE on the wildcard
// addresses (IPv4, and IPv6 where the system has it) decides first; a port it
// finds taken is looked up in the table, and without a table the bind test
// alone decides (and the owner stays unknown).
BOOL FindPortListener(unsigned nPort, PortListener& out);

// The image name of a process ("System" for process 4), empty when unknown.
CString ProcessImageName(DWORD dwProcessId);

// A user-facing description: "httpd.exe (process 1234)", "System (process 4)",
// or "another program" when the owner is unknown.
CString DescribeListener(const PortListener& listener);

// Refuses a port that another program listens on, naming it; the port text
// is the dialog's (empty: the server's default port).
CServerResult CheckPortFree(const CString& strPort);
