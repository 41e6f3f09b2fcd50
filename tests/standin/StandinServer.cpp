#include "StandinServer.h"

#include "UnixPath.h"

namespace {

// Connections the silent server keeps open at most; the oldest goes first.
const size_t kMaxSilentClients = 60;  // select() takes 64 sockets

sockaddr_in LoopbackAddress(unsigned short port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

void WriteStandardError(const std::string& bytes)
{
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (bytes.empty() || err == nullptr || err == INVALID_HANDLE_VALUE)
        return;
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(err, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                       &written, nullptr) ||
            written == 0)
            return;
        done += written;
    }
}

bool LoopbackPortAccepts(unsigned short port)
{
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (probe == INVALID_SOCKET)
        return false;
    sockaddr_in address = LoopbackAddress(port);
    bool accepted =
        connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    closesocket(probe);
    return accepted;
}

WinsockSession::WinsockSession()
{
    WSADATA data;
    m_ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

WinsockSession::~WinsockSession()
{
    if (m_ok)
        WSACleanup();
}

bool HostedServer::Start(const StandinOptions& options, std::string* errorText)
{
    std::string command = "LC_ALL=C.UTF-8 exec /usr/bin/svnserve --foreground -d";
    if (!options.root.empty()) {
        std::string unixRoot = UnixPathOf(options.root);
        if (unixRoot.empty()) {
            *errorText = "svnserve: cannot map the root '" + Utf8Of(options.root) +
                         "' to a Linux path\n";
            return false;
        }
        command += " -r " + ShellQuote(unixRoot);
    }
    command += " --listen-port " + std::to_string(options.port) + " --listen-host 127.0.0.1";
    if (!options.logFile.empty()) {
        std::string unixLogFile = UnixPathOf(options.logFile);
        if (unixLogFile.empty()) {
            *errorText = "svnserve: cannot map the log file '" + Utf8Of(options.logFile) +
                         "' to a Linux path\n";
            return false;
        }
        command += " --log-file " + ShellQuote(unixLogFile);
    }
    if (!m_process.Start(command)) {
        *errorText = "svnserve: cannot start the Linux svnserve: " +
                     Utf8Of(m_process.Failure()) + "\n";
        return false;
    }
    return true;
}

bool HostedServer::Pump()
{
    // Ask first and read afterwards, so the last words of an ended server
    // are carried too.
    bool running = m_process.IsRunning();
    WriteStandardError(m_process.ReadNewError());
    return running;
}

void HostedServer::Stop()
{
    m_process.Stop(5000);
    WriteStandardError(m_process.ReadNewError());
}

int HostedServer::ExitCode() const
{
    int code = m_process.ExitCode();
    return code == kNoLinuxExitCode ? 1 : code;
}

SilentServer::~SilentServer()
{
    for (SOCKET client : m_clients)
        closesocket(client);
    if (m_listener != INVALID_SOCKET)
        closesocket(m_listener);
}

bool SilentServer::Listen(unsigned short port, std::string* errorText)
{
    m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_listener == INVALID_SOCKET) {
        *errorText = "svnserve: Can't create server socket: error " +
                     std::to_string(WSAGetLastError()) + "\n";
        return false;
    }
    sockaddr_in address = LoopbackAddress(port);
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = WSAGetLastError();
        *errorText = error == WSAEADDRINUSE
                         ? "svnserve: E010048: Can't bind server socket: Address already in use\n"
                         : "svnserve: Can't bind server socket: error " +
                               std::to_string(error) + "\n";
        return false;
    }
    if (listen(m_listener, SOMAXCONN) != 0) {
        *errorText = "svnserve: Can't listen on server socket: error " +
                     std::to_string(WSAGetLastError()) + "\n";
        return false;
    }
    return true;
}

void SilentServer::Pump(DWORD waitMs)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(m_listener, &readable);
    for (SOCKET client : m_clients)
        FD_SET(client, &readable);
    timeval timeout;
    timeout.tv_sec = static_cast<long>(waitMs / 1000);
    timeout.tv_usec = static_cast<long>((waitMs % 1000) * 1000);
    if (select(0, &readable, nullptr, nullptr, &timeout) <= 0)
        return;

    // Drain what clients send; forget those that hung up.
    for (size_t i = 0; i < m_clients.size();) {
        if (FD_ISSET(m_clients[i], &readable)) {
            char buffer[1024];
            if (recv(m_clients[i], buffer, sizeof buffer, 0) <= 0) {
                closesocket(m_clients[i]);
                m_clients.erase(m_clients.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
        }
        ++i;
    }
    if (FD_ISSET(m_listener, &readable)) {
        SOCKET client = accept(m_listener, nullptr, nullptr);
        if (client != INVALID_SOCKET) {
            if (m_clients.size() >= kMaxSilentClients) {
                closesocket(m_clients.front());
                m_clients.erase(m_clients.begin());
            }
            m_clients.push_back(client);
        }
    }
}
