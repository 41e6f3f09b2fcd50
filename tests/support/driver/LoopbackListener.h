// Another program's listener as the tests make one: a socket of the test
// listening on 127.0.0.1:port for the lifetime of the object.
#pragma once

#include <winsock2.h>

namespace testsupport {

class LoopbackListener {
public:
    // A listener on the loopback address of the family (AF_INET: 127.0.0.1,
    // AF_INET6: ::1); with bReuseAddress it sets SO_REUSEADDR first, as
    // svnserve does.
    explicit LoopbackListener(unsigned nPort, int nFamily = AF_INET, bool bReuseAddress = false);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // False when the port could not be bound or listened on.
    bool Listening() const { return m_bListening; }

private:
    bool m_bStarted = false;
    bool m_bListening = false;
    SOCKET m_socket = INVALID_SOCKET;
};

}  // namespace testsupport
