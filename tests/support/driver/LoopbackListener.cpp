#include "LoopbackListener.h"

namespace testsupport {

LoopbackListener::LoopbackListener(unsigned nPort)
{
    WSADATA data;
    m_bStarted = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    m_socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(nPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_bListening = m_socket != INVALID_SOCKET &&
                   ::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                   ::listen(m_socket, 5) == 0;
}

LoopbackListener::~LoopbackListener()
{
    if (m_socket != INVALID_SOCKET) ::closesocket(m_socket);
    if (m_bStarted) ::WSACleanup();
}

}  // namespace testsupport
