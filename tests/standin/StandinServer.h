// What the stand-in serves with: Debian's svnserve run underneath Wine, or a
// listener of its own that never answers.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "LinuxCommand.h"
#include "StandinOptions.h"

// Writes raw bytes to this process's standard error, if it has one.
void WriteStandardError(const std::string& bytes);

// True when something accepts a TCP connection on 127.0.0.1:port.
bool LoopbackPortAccepts(unsigned short port);

// Starts and stops WinSock for the lifetime of the object.
class WinsockSession {
public:
    WinsockSession();
    ~WinsockSession();
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    bool Ok() const { return m_ok; }

private:
    bool m_ok = false;
};

// /usr/bin/svnserve --foreground -d on 127.0.0.1, whatever host was asked
// for. The Linux server cannot outlive this process (see LinuxCommand.h).
class HostedServer {
public:
    // False with *errorText set when it cannot be launched at all.
    bool Start(const StandinOptions& options, std::string* errorText);
    // Copies what the server wrote to its standard error since the last call
    // to ours; false once the server has ended.
    bool Pump();
    // Ends the server (SIGTERM, SIGKILL after two seconds), bounded.
    void Stop();
    // The server's exit code, 1 when none is known.
    int ExitCode() const;

private:
    LinuxProcess m_process;
};

// Listens on 127.0.0.1:port, accepts connections and never sends a byte.
class SilentServer {
public:
    ~SilentServer();
    bool Listen(unsigned short port, std::string* errorText);
    // Accepts new connections and drains the open ones, for up to waitMs.
    void Pump(DWORD waitMs);

private:
    SOCKET m_listener = INVALID_SOCKET;
    std::vector<SOCKET> m_clients;
};
