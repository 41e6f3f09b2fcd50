#include <winsock2.h>

#include "server/ServerGreeting.h"
#include "network/Winsock.h"
#include "server/ServerSessionEnd.h"

#include <cstring>

namespace {

const char kGreetingStart[] = "( success";
constexpr size_t kGreetingStartLength = sizeof(kGreetingStart) - 1;

// Windows 2000 headers may lack the IPv6 socket address; its layout is fixed.
constexpr int kAfInet6 = 23;
struct SockAddrIn6 {
    short sin6_family;
    u_short sin6_port;
    u_long sin6_flowinfo;
    unsigned char sin6_addr[16];
    u_long sin6_scope_id;
};

DWORD Remaining(DWORD dwStart, DWORD dwTimeoutMs)
{
    DWORD dwElapsed = ::GetTickCount() - dwStart;
    return dwElapsed >= dwTimeoutMs ? 0 : dwTimeoutMs - dwElapsed;
}

timeval ToTimeval(DWORD dwMs)
{
    timeval tv;
    tv.tv_sec = static_cast<long>(dwMs / 1000);
    tv.tv_usec = static_cast<long>((dwMs % 1000) * 1000);
    return tv;
}

// One connection attempt to one loopback address. A greeted connection stays
// open until its session is ended (ServerSessionEnd.h).
struct Attempt {
    enum Phase { Connecting, Reading, Greeted, Done };
    SOCKET s = INVALID_SOCKET;
    Phase phase = Done;
    bool bConnected = false;
    bool bGreeted = false;
    char received[kGreetingStartLength] = {};
    size_t nReceived = 0;

    ~Attempt()
    {
        if (s != INVALID_SOCKET) ::closesocket(s);
    }

    void Begin(int nFamily, const sockaddr* pAddress, int nAddressLength)
    {
        s = ::socket(nFamily, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) return;  // e.g. no IPv6 on this system
        u_long nNonBlocking = 1;
        if (::ioctlsocket(s, FIONBIO, &nNonBlocking) != 0) return Finish();
        if (::connect(s, pAddress, nAddressLength) == 0) {
            Connected();
        } else if (::WSAGetLastError() == WSAEWOULDBLOCK) {
            phase = Connecting;
        } else {
            Finish();
        }
    }

    void Connected()
    {
        bConnected = true;
        phase = Reading;
    }

    void Finish()
    {
        phase = Done;
        if (s != INVALID_SOCKET) ::closesocket(s);
        s = INVALID_SOCKET;
    }

    void OnConnectResult(bool bFailed)
    {
        int nError = 0;
        int nLength = sizeof(nError);
        if (!bFailed && ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&nError), &nLength) == 0 &&
            nError == 0) {
            Connected();
        } else {
            Finish();
        }
    }

    void OnReadable()
    {
        int n = ::recv(s, received + nReceived, static_cast<int>(kGreetingStartLength - nReceived), 0);
        if (n > 0) {
            nReceived += static_cast<size_t>(n);
            if (std::memcmp(received, kGreetingStart, nReceived) != 0) return Finish();  // another text
            if (nReceived == kGreetingStartLength) {
                bGreeted = true;
                phase = Greeted;
            }
        } else if (n == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK) {
            Finish();  // closed before greeting
        }
    }

    // A connection that the server may have accepted is not just dropped:
    // its session is ended the way svnserve expects.
    void HandOver(bool bIPv6, unsigned nPort, const CString& strRoot)
    {
        if (s == INVALID_SOCKET || phase == Done) return Finish();
        GreetingSession session;
        session.s = s;
        session.bConnecting = phase == Connecting;
        session.bIPv6 = bIPv6;
        session.nPort = nPort;
        session.received.assign(received, nReceived);
        session.strRoot = strRoot;
        s = INVALID_SOCKET;
        phase = Done;
        EndSessionInBackground(std::move(session));
    }
};

}  // namespace

// The two attempts of one check: 127.0.0.1 and ::1 at once, since a refused
// connection can take a second on Windows (it retries the SYN), which would
// use up the time of the second address if they were tried one after the other.
struct GreetingAttempts {
    Attempt attempts[2];
    unsigned nPort = 0;
    CString strRoot;

    ~GreetingAttempts() { End(); }

    void Begin(unsigned nNewPort)
    {
        End();
        for (Attempt& a : attempts) a = Attempt();
        nPort = nNewPort;
        if (!StartWinsock()) return;

        sockaddr_in v4 = {};
        v4.sin_family = AF_INET;
        v4.sin_port = ::htons(static_cast<u_short>(nPort));
        v4.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);

        SockAddrIn6 v6 = {};
        v6.sin6_family = kAfInet6;
        v6.sin6_port = ::htons(static_cast<u_short>(nPort));
        v6.sin6_addr[15] = 1;  // ::1

        attempts[0].Begin(AF_INET, reinterpret_cast<const sockaddr*>(&v4), sizeof(v4));
        attempts[1].Begin(kAfInet6, reinterpret_cast<const sockaddr*>(&v6), sizeof(v6));
    }

    // Lets select wait up to dwWaitMs (0: only look) and handles what is ready.
    void Step(DWORD dwWaitMs)
    {
        fd_set readable;
        fd_set writable;
        fd_set failed;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        bool bActive = false;
        for (Attempt& a : attempts) {
            if (a.phase == Attempt::Connecting) {
                FD_SET(a.s, &writable);
                FD_SET(a.s, &failed);
                bActive = true;
            } else if (a.phase == Attempt::Reading) {
                FD_SET(a.s, &readable);
                bActive = true;
            }
        }
        if (!bActive) return;

        timeval tv = ToTimeval(dwWaitMs);
        if (::select(0, &readable, &writable, &failed, &tv) < 0) {
            for (Attempt& a : attempts) a.Finish();
            return;
        }
        for (Attempt& a : attempts) {
            if (a.phase == Attempt::Connecting) {
                if (FD_ISSET(a.s, &failed)) {
                    a.OnConnectResult(true);
                } else if (FD_ISSET(a.s, &writable)) {
                    a.OnConnectResult(false);
                }
            } else if (a.phase == Attempt::Reading && FD_ISSET(a.s, &readable)) {
                a.OnReadable();
            }
        }
    }

    bool Greeted() const { return attempts[0].bGreeted || attempts[1].bGreeted; }
    static bool Active(const Attempt& a) { return a.phase == Attempt::Connecting || a.phase == Attempt::Reading; }
    bool Active() const { return Active(attempts[0]) || Active(attempts[1]); }

    GreetingResult Outcome() const
    {
        if (Greeted()) return GreetingReceived;
        if (Active()) return GreetingPending;
        if (attempts[0].bConnected || attempts[1].bConnected) return GreetingSilent;
        return GreetingRefused;
    }

    void End()
    {
        attempts[0].HandOver(false, nPort, strRoot);
        attempts[1].HandOver(true, nPort, strRoot);
    }
};

CGreetingProbe::CGreetingProbe() : m_pAttempts(new GreetingAttempts) {}

CGreetingProbe::~CGreetingProbe() = default;

void CGreetingProbe::Begin(unsigned nPort)
{
    m_pAttempts->Begin(nPort);
}

GreetingResult CGreetingProbe::Poll()
{
    m_pAttempts->Step(0);
    GreetingResult result = m_pAttempts->Outcome();
    if (result == GreetingReceived) m_pAttempts->End();
    return result;
}

void CGreetingProbe::SetRoot(const CString& strRoot)
{
    m_pAttempts->strRoot = strRoot;
}

void CGreetingProbe::End()
{
    m_pAttempts->End();
}

GreetingResult ProbeServerGreeting(unsigned nPort, DWORD dwTimeoutMs)
{
    if (!StartWinsock()) return GreetingRefused;
    const DWORD dwStart = ::GetTickCount();
    GreetingAttempts attempts;
    attempts.Begin(nPort);
    for (;;) {
        GreetingResult result = attempts.Outcome();
        if (result != GreetingPending) return result;
        const DWORD dwLeft = Remaining(dwStart, dwTimeoutMs);
        if (dwLeft == 0) break;
        attempts.Step(dwLeft);
    }
    GreetingResult result = attempts.Outcome();
    attempts.End();
    if (result != GreetingPending) return result;
    return attempts.attempts[0].bConnected || attempts.attempts[1].bConnected ? GreetingSilent : GreetingRefused;
}
