/*
 * Starts Winsock on demand and remembers only success, so a failed start is tried again.
 */
#include "network/Winsock.h"

#include <winsock2.h>

bool StartWinsock()
{
    static bool s_bStarted = false;
    if (!s_bStarted) {
        WSADATA data;
        s_bStarted = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    return s_bStarted;
}
