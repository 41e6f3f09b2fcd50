// hook-relay.exe: lets the Windows svnserve.exe run a hook script that
// Subversion's command-line tests wrote for Linux. Each such hook gets a .bat
// twin that calls
//
//   hook-relay.exe LINUX-PATH-OF-THE-HOOK ARGUMENT...
//
// This program sends the hook's path, its arguments, the current folder and
// everything on standard input to the relay that tools/svn-testsuite.sh runs
// on the Linux side (tools/svn-testsuite/hook_relay.py), which runs the hook,
// and writes back the hook's standard output and error and exits with its
// exit code. A Linux program started from Wine directly runs detached: its
// exit code and its output would be lost, and the server reads both.
//
// The relay's port and its token come from hook-relay.conf beside this
// program ("PORT TOKEN" on one line), which the script writes; they are
// no arguments because the .bat files are written before the relay runs.
//
// The server gives a standard input to five hooks only (the lock tokens, the
// property's value, the paths); the others inherit the server's own, which
// never ends, so only those five have theirs read and sent.
//
// Request: the line "DWHOOK1 TOKEN", then fields, each a 4-byte little-endian
// length and that many bytes (UTF-8): the count of strings, the strings (the
// hook's path, its arguments, the current folder), then standard input.
// Answer: standard output, standard error (each a field) and the exit code
// (4 bytes, little-endian). Anything unexpected exits with 255 and a message
// on standard error, as a hook that could not be run.
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const int kFailed = 255;

int Fail(const char* what)
{
    std::fprintf(stderr, "hook-relay: %s\n", what);
    return kFailed;
}

std::string ToUtf8(const std::wstring& text)
{
    if (text.empty()) return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// The conf file beside this program: "PORT TOKEN".
bool ReadConf(unsigned& port, std::string& token)
{
    wchar_t path[MAX_PATH * 2];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) return false;
    std::wstring conf(path, n);
    const size_t slash = conf.find_last_of(L"\\/");
    conf = conf.substr(0, slash + 1) + L"hook-relay.conf";
    FILE* file = _wfopen(conf.c_str(), L"rb");
    if (!file) return false;
    char tokenText[129] = {};
    const int fields = std::fscanf(file, "%u %128s", &port, tokenText);
    std::fclose(file);
    token = tokenText;
    return fields == 2 && port > 0 && port < 65536 && !token.empty();
}

// True for the hooks that the server gives a standard input of their own.
bool GetsInput(const std::wstring& hookPath)
{
    const size_t slash = hookPath.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? hookPath : hookPath.substr(slash + 1);
    static const wchar_t* const kNames[] = {
        L"pre-commit", L"pre-revprop-change", L"post-revprop-change", L"post-lock", L"post-unlock",
    };
    for (const wchar_t* known : kNames) {
        if (name == known) return true;
    }
    return false;
}

bool ReadAll(HANDLE handle, std::string& out)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return true;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(handle, buffer, sizeof(buffer), &got, nullptr)) {
            // A pipe whose writer has closed reads as its end.
            return ::GetLastError() == ERROR_BROKEN_PIPE;
        }
        if (got == 0) return true;
        out.append(buffer, got);
    }
}

bool WriteAll(HANDLE handle, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        DWORD wrote = 0;
        if (!::WriteFile(handle, data.data() + done, static_cast<DWORD>(data.size() - done), &wrote, nullptr)) return false;
        done += wrote;
    }
    return true;
}

void PutLength(std::string& out, uint32_t n)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
}

void PutField(std::string& out, const std::string& field)
{
    PutLength(out, static_cast<uint32_t>(field.size()));
    out += field;
}

// A connected socket to the relay on the loopback address; closed with it.
class RelayConnection {
public:
    explicit RelayConnection(unsigned port)
    {
        WSADATA data;
        m_bStarted = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
        if (!m_bStarted) return;
        m_socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (m_socket == INVALID_SOCKET) return;
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<u_short>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bConnected = ::connect(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    }
    ~RelayConnection()
    {
        if (m_socket != INVALID_SOCKET) ::closesocket(m_socket);
        if (m_bStarted) ::WSACleanup();
    }
    RelayConnection(const RelayConnection&) = delete;
    RelayConnection& operator=(const RelayConnection&) = delete;

    bool Connected() const { return m_bConnected; }

    bool Send(const std::string& data)
    {
        size_t done = 0;
        while (done < data.size()) {
            const int n = ::send(m_socket, data.data() + done, static_cast<int>(data.size() - done), 0);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    bool Receive(char* out, size_t size)
    {
        size_t done = 0;
        while (done < size) {
            const int n = ::recv(m_socket, out + done, static_cast<int>(size - done), 0);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    bool ReceiveLength(uint32_t& n)
    {
        unsigned char bytes[4];
        if (!Receive(reinterpret_cast<char*>(bytes), 4)) return false;
        n = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
        return true;
    }

    bool ReceiveField(std::string& field)
    {
        uint32_t n = 0;
        if (!ReceiveLength(n) || n > (256u << 20)) return false;
        field.assign(n, '\0');
        return n == 0 || Receive(&field[0], n);
    }

private:
    bool m_bStarted = false;
    bool m_bConnected = false;
    SOCKET m_socket = INVALID_SOCKET;
};

}  // namespace

int wmain()
{
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv || argc < 2) return Fail("usage: hook-relay.exe LINUX-HOOK-PATH [ARGUMENT...]");
    const bool bInput = GetsInput(argv[1]);
    std::vector<std::string> strings;
    for (int i = 1; i < argc; ++i) strings.push_back(ToUtf8(argv[i]));
    ::LocalFree(argv);
    wchar_t folder[MAX_PATH * 2];
    const DWORD nFolder = ::GetCurrentDirectoryW(MAX_PATH * 2, folder);
    strings.push_back(nFolder > 0 && nFolder < MAX_PATH * 2 ? ToUtf8(std::wstring(folder, nFolder)) : std::string());

    unsigned port = 0;
    std::string token;
    if (!ReadConf(port, token)) return Fail("no port and token in hook-relay.conf beside the program");
    std::string input;
    if (bInput && !ReadAll(::GetStdHandle(STD_INPUT_HANDLE), input)) return Fail("cannot read standard input");

    std::string request = "DWHOOK1 " + token + "\n";
    PutLength(request, static_cast<uint32_t>(strings.size()));
    for (const std::string& s : strings) PutField(request, s);
    PutField(request, input);

    RelayConnection relay(port);
    if (!relay.Connected()) return Fail("cannot reach the relay");
    if (!relay.Send(request)) return Fail("the relay took no request");
    std::string out, err;
    uint32_t code = 0;
    if (!relay.ReceiveField(out) || !relay.ReceiveField(err) || !relay.ReceiveLength(code)) {
        return Fail("the relay gave no answer");
    }
    WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), out);
    WriteAll(::GetStdHandle(STD_ERROR_HANDLE), err);
    return static_cast<int>(code);
}
