#include "LoopbackListener.h"

#include <ws2tcpip.h>

namespace testsupport {

LoopbackListener::LoopbackListener(unsigned nPort, int nFamily, bool bReuseAddress)
{
    WSADATA data;
    m_bStarted = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    m_socket = ::socket(nFamily, SOCK_STREAM, IPPROTO_TCP);
    if (m_socket == INVALID_SOCKET) return;
    if (bReuseAddress) {
        BOOL bOn = TRUE;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&bOn), sizeof(bOn));
    }
    sockaddr_storage address = {};
    int nLength = 0;
    if (nFamily == AF_INET6) {
        auto* p6 = reinterpret_cast<sockaddr_in6*>(&address);
        p6->sin6_family = AF_INET6;
        p6->sin6_port = htons(static_cast<u_short>(nPort));
        p6->sin6_addr.s6_addr[15] = 1;  // ::1
        nLength = sizeof(sockaddr_in6);
    } else {
        auto* p4 = reinterpret_cast<sockaddr_in*>(&address);
        p4->sin_family = AF_INET;
        p4->sin_port = htons(static_cast<u_short>(nPort));
        p4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        nLength = sizeof(sockaddr_in);
    }
    m_bListening = ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), nLength) == 0 && ::listen(m_socket, 5) == 0;
}

LoopbackListener::~LoopbackListener()
{
    if (m_socket != INVALID_SOCKET) ::closesocket(m_socket);
    if (m_bStarted) ::WSACleanup();
}

}  // namespace testsupport
