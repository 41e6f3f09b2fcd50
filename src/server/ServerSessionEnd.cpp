#include "server/ServerSessionEnd.h"

#include "common/BackgroundCall.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

RepositoryPathFinder g_pfnFindRepositoryPath = nullptr;

// The whole session's time: svnserve answers a local client in milliseconds.
constexpr DWORD kSessionTimeoutMs = 5000;

// What the check says it can do: the words every released client sends, of
// which svnserve requires edit-pipeline.
const char kClientCapabilities[] = "edit-pipeline svndiff1 absent-entries depth mergeinfo log-revprops";

DWORD Remaining(DWORD dwStart, DWORD dwTimeoutMs)
{
    const DWORD dwElapsed = ::GetTickCount() - dwStart;
    return dwElapsed >= dwTimeoutMs ? 0 : dwTimeoutMs - dwElapsed;
}

bool IsSpace(char ch)
{
    return ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t';
}

bool IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

// The length of the complete item "( ... )" at the start of data (leading
// blanks included); 0 while it is incomplete; npos for data that is no item.
// Strings ("5:hello") may hold parentheses, so they are skipped by length.
size_t CompleteItemLength(const std::string& data)
{
    size_t i = 0;
    while (i < data.size() && IsSpace(data[i])) ++i;
    if (i == data.size()) return 0;
    if (data[i] != '(') return std::string::npos;
    int nDepth = 0;
    while (i < data.size()) {
        const char ch = data[i];
        if (ch == '(') {
            ++nDepth;
            ++i;
        } else if (ch == ')') {
            ++i;
            if (--nDepth == 0) return i;
        } else if (IsDigit(ch)) {
            size_t nValue = 0;
            while (i < data.size() && IsDigit(data[i])) {
                if (nValue > 100000000) return std::string::npos;
                nValue = nValue * 10 + static_cast<size_t>(data[i] - '0');
                ++i;
            }
            if (i == data.size()) return 0;
            if (data[i] == ':') i += 1 + nValue;  // a string of that many bytes
            if (i > data.size()) return 0;
        } else {
            ++i;  // words and blanks
        }
    }
    return 0;
}

// A connection read and written with bounded waits.
class Session {
public:
    Session(GreetingSession& session, DWORD dwTimeoutMs)
        : m_s(session.s), m_buffer(session.received), m_dwStart(::GetTickCount()), m_dwTimeoutMs(dwTimeoutMs)
    {
    }

    bool WaitConnected()
    {
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(m_s, &writable);
        FD_SET(m_s, &failed);
        timeval tv = Timeout();
        if (::select(0, nullptr, &writable, &failed, &tv) <= 0 || FD_ISSET(m_s, &failed)) return false;
        int nError = 0;
        int nLength = sizeof(nError);
        return ::getsockopt(m_s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&nError), &nLength) == 0 && nError == 0;
    }

    // The next item the server sends, whole.
    bool ReadItem(std::string& item)
    {
        for (;;) {
            const size_t nLength = CompleteItemLength(m_buffer);
            if (nLength == std::string::npos) return false;
            if (nLength > 0) {
                item = m_buffer.substr(0, nLength);
                m_buffer.erase(0, nLength);
                return true;
            }
            if (m_buffer.size() > 65536 || Receive() <= 0) return false;
        }
    }

    bool Send(const std::string& text)
    {
        size_t nSent = 0;
        while (nSent < text.size()) {
            const int n = ::send(m_s, text.data() + nSent, static_cast<int>(text.size() - nSent), 0);
            if (n > 0) {
                nSent += static_cast<size_t>(n);
            } else if (::WSAGetLastError() != WSAEWOULDBLOCK || !WaitFor(false)) {
                return false;
            }
        }
        return true;
    }

    // The orderly end: no more from this side, then whatever the server
    // still sends until it closes.
    void Close()
    {
        ::shutdown(m_s, SD_SEND);
        while (Receive() > 0) m_buffer.clear();
    }

private:
    timeval Timeout() const
    {
        const DWORD dwLeft = Remaining(m_dwStart, m_dwTimeoutMs);
        timeval tv;
        tv.tv_sec = static_cast<long>(dwLeft / 1000);
        tv.tv_usec = static_cast<long>((dwLeft % 1000) * 1000);
        return tv;
    }

    bool WaitFor(bool bRead)
    {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(m_s, &set);
        timeval tv = Timeout();
        return ::select(0, bRead ? &set : nullptr, bRead ? nullptr : &set, nullptr, &tv) > 0;
    }

    // Bytes read (appended), 0 at the server's end, -1 on an error or timeout.
    int Receive()
    {
        for (;;) {
            char chunk[1024];
            const int n = ::recv(m_s, chunk, sizeof(chunk), 0);
            if (n > 0) {
                m_buffer.append(chunk, static_cast<size_t>(n));
                return n;
            }
            if (n == 0) return 0;
            if (::WSAGetLastError() != WSAEWOULDBLOCK || !WaitFor(true)) return -1;
        }
    }

    SOCKET m_s;
    std::string m_buffer;
    DWORD m_dwStart;
    DWORD m_dwTimeoutMs;
};

bool StartsWith(const std::string& item, const char* pszStart)
{
    size_t i = 0;
    while (i < item.size() && IsSpace(item[i])) ++i;
    return item.compare(i, std::strlen(pszStart), pszStart) == 0;
}

std::string SvnString(const std::string& text)
{
    return std::to_string(text.size()) + ":" + text;
}

std::string RepositoryUrl(const GreetingSession& session)
{
    std::string path;
    if (g_pfnFindRepositoryPath != nullptr && !session.strRoot.IsEmpty()) path = g_pfnFindRepositoryPath(session.strRoot);
    char host[32];
    std::snprintf(host, sizeof(host), session.bIPv6 ? "[::1]:%u" : "127.0.0.1:%u", session.nPort);
    return std::string("svn://") + host + "/" + path;
}

// The client's side of opening a repository, as far as the server lets it
// go without a password: the greeting, the client's answer with the URL, and
// the anonymous login when it is offered.
void OpenAnonymously(Session& session, const GreetingSession& greeting)
{
    std::string item;
    if (!session.ReadItem(item) || !StartsWith(item, "( success")) return;
    const std::string answer = std::string("( 2 ( ") + kClientCapabilities + " ) " +
                               SvnString(RepositoryUrl(greeting)) + " ) ";
    if (!session.Send(answer)) return;
    // The login request: ( success ( ( MECHANISM ... ) realm ) ), or a failure.
    if (!session.ReadItem(item) || !StartsWith(item, "( success")) return;
    if (item.find(" ANONYMOUS ") == std::string::npos) return;  // a password would be needed
    if (!session.Send("( ANONYMOUS ( 0: ) ) ")) return;
    // The login's result, then the repository's details.
    if (!session.ReadItem(item) || !StartsWith(item, "( success")) return;
    session.ReadItem(item);
}

}  // namespace

void SetRepositoryPathFinder(RepositoryPathFinder pfn)
{
    g_pfnFindRepositoryPath = pfn;
}

void EndSession(GreetingSession& greeting, DWORD dwTimeoutMs)
{
    if (greeting.s == INVALID_SOCKET) return;
    Session session(greeting, dwTimeoutMs);
    if (!greeting.bConnecting || session.WaitConnected()) {
        OpenAnonymously(session, greeting);
        session.Close();
    }
    ::closesocket(greeting.s);
    greeting.s = INVALID_SOCKET;
}

void EndSessionInBackground(GreetingSession session)
{
    const SOCKET s = session.s;
    if (s == INVALID_SOCKET) return;
    auto pSession = std::make_shared<GreetingSession>(std::move(session));
    if (!RunOnPoolThread([pSession] { EndSession(*pSession, kSessionTimeoutMs); })) ::closesocket(s);
}
