// Another program's listener as the tests make one: a socket of the test
// listening on 127.0.0.1:port for the lifetime of the object.
#pragma once

#include <winsock2.h>

namespace testsupport {

class LoopbackListener {
public:
    explicit LoopbackListener(unsigned nPort);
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
