#include <winsock2.h>
#include <ws2tcpip.h>

#include "network/PortOwner.h"
#include "common/ServerMessages.h"
#include "network/ListenPort.h"
#include "network/Winsock.h"

#include <tlhelp32.h>

namespace {

// GetExtendedTcpTable (XP SP2 and later) and its records, declared here
// because the Windows 2000 headers do not have them.
constexpr int kTcpTableOwnerPidListener = 3;  // TCP_TABLE_OWNER_PID_LISTENER
constexpr DWORD kTcpStateListen = 2;          // MIB_TCP_STATE_LISTEN
constexpr ULONG kAfInet6 = 23;

struct TcpRowOwnerPid {
    DWORD dwState;
    DWORD dwLocalAddr;
    DWORD dwLocalPort;  // port in network byte order in the low 16 bits
    DWORD dwRemoteAddr;
    DWORD dwRemotePort;
    DWORD dwOwningPid;
};
struct TcpTableOwnerPid {
    DWORD dwNumEntries;
    TcpRowOwnerPid table[1];
};
struct Tcp6RowOwnerPid {
    UCHAR ucLocalAddr[16];
    DWORD dwLocalScopeId;
    DWORD dwLocalPort;
    UCHAR ucRemoteAddr[16];
    DWORD dwRemoteScopeId;
    DWORD dwRemotePort;
    DWORD dwState;
    DWORD dwOwningPid;
};
struct Tcp6TableOwnerPid {
    DWORD dwNumEntries;
    Tcp6RowOwnerPid table[1];
};

typedef DWORD(WINAPI* GetExtendedTcpTableProc)(PVOID pTcpTable, PDWORD pdwSize, BOOL bOrder, ULONG ulAf,
                                               int tableClass, ULONG reserved);

GetExtendedTcpTableProc LoadGetExtendedTcpTable()
{
    // From the system folder only, never from beside the program.
    wchar_t szPath[MAX_PATH];
    UINT n = ::GetSystemDirectoryW(szPath, MAX_PATH);
    if (n == 0 || n + 14 >= MAX_PATH) return nullptr;
    lstrcatW(szPath, L"\\iphlpapi.dll");
    HMODULE hModule = ::LoadLibraryW(szPath);  // kept loaded for the process
    if (hModule == nullptr) return nullptr;
    return reinterpret_cast<GetExtendedTcpTableProc>(
        reinterpret_cast<void*>(::GetProcAddress(hModule, "GetExtendedTcpTable")));
}

// The listener table of one address family, as raw bytes; FALSE when the
// system cannot give it.
BOOL ReadTable(GetExtendedTcpTableProc pfn, ULONG ulAf, std::vector<BYTE>& bytes)
{
    DWORD dwSize = 0;
    DWORD dwResult = pfn(nullptr, &dwSize, FALSE, ulAf, kTcpTableOwnerPidListener, 0);
    // The table can grow between the calls: try a few times.
    for (int i = 0; i < 4 && dwResult == ERROR_INSUFFICIENT_BUFFER; ++i) {
        bytes.assign(dwSize + 16 * sizeof(Tcp6RowOwnerPid), 0);
        dwSize = static_cast<DWORD>(bytes.size());
        dwResult = pfn(bytes.data(), &dwSize, FALSE, ulAf, kTcpTableOwnerPidListener, 0);
    }
    if (dwResult != NO_ERROR) return FALSE;
    if (bytes.size() < sizeof(DWORD)) bytes.assign(sizeof(DWORD), 0);  // an empty table
    return TRUE;
}

// Whether an exclusive bind to the wildcard address of the family fails
// because something holds the port. An exclusive bind fails while any socket
// is bound to the port, whatever its address or options. A family the system
// does not have (IPv6 before Vista) holds nothing.
BOOL PortTakenInFamily(int nFamily, unsigned nPort)
{
    SOCKET s = ::socket(nFamily, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return FALSE;
    BOOL bOption = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&bOption), sizeof(bOption));
    sockaddr_storage address = {};
    int nLength = 0;
    if (nFamily == AF_INET6) {
        // The IPv4 bind answers for IPv4; this one for IPv6 alone.
        ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&bOption), sizeof(bOption));
        auto* p6 = reinterpret_cast<sockaddr_in6*>(&address);
        p6->sin6_family = AF_INET6;
        p6->sin6_port = ::htons(static_cast<u_short>(nPort));  // in6addr_any: all zeros
        nLength = sizeof(sockaddr_in6);
    } else {
        auto* p4 = reinterpret_cast<sockaddr_in*>(&address);
        p4->sin_family = AF_INET;
        p4->sin_port = ::htons(static_cast<u_short>(nPort));
        p4->sin_addr.s_addr = ::htonl(INADDR_ANY);
        nLength = sizeof(sockaddr_in);
    }
    BOOL bTaken = FALSE;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), nLength) != 0) {
        int nError = ::WSAGetLastError();
        bTaken = nError == WSAEADDRINUSE || nError == WSAEACCES;
    }
    ::closesocket(s);
    return bTaken;
}

BOOL PortTakenByBindTest(unsigned nPort)
{
    if (!StartWinsock()) return FALSE;
    return PortTakenInFamily(AF_INET, nPort) || PortTakenInFamily(AF_INET6, nPort);
}

class CSystemListenerTable : public IListenerTable {
public:
    // The table takes tens of milliseconds to read (every socket of the
    // system with its owner); a free port is told by a bind in well under one.
    BOOL MayBeTaken(unsigned nPort) override { return PortTakenByBindTest(nPort); }

    BOOL Query(std::vector<ListenerEntry>& entries) override
    {
        static const GetExtendedTcpTableProc pfn = LoadGetExtendedTcpTable();
        entries.clear();
        if (pfn == nullptr) return FALSE;

        std::vector<BYTE> bytes;
        if (!ReadTable(pfn, AF_INET, bytes)) return FALSE;
        const auto* p4 = reinterpret_cast<const TcpTableOwnerPid*>(bytes.data());
        for (DWORD i = 0; i < p4->dwNumEntries; ++i) {
            const TcpRowOwnerPid& row = p4->table[i];
            if (row.dwState == kTcpStateListen) {
                entries.push_back({::ntohs(static_cast<u_short>(row.dwLocalPort)), row.dwOwningPid});
            }
        }
        // IPv6 may be missing (then the IPv4 table stands alone).
        if (ReadTable(pfn, kAfInet6, bytes)) {
            const auto* p6 = reinterpret_cast<const Tcp6TableOwnerPid*>(bytes.data());
            for (DWORD i = 0; i < p6->dwNumEntries; ++i) {
                const Tcp6RowOwnerPid& row = p6->table[i];
                if (row.dwState == kTcpStateListen) {
                    entries.push_back({::ntohs(static_cast<u_short>(row.dwLocalPort)), row.dwOwningPid});
                }
            }
        }
        return TRUE;
    }
};

CSystemListenerTable theSystemTable;
IListenerTable* g_pTable = nullptr;

}  // namespace

void SetListenerTable(IListenerTable* pTable)
{
    g_pTable = pTable;
}

BOOL FindPortListener(unsigned nPort, PortListener& out)
{
    out = PortListener();
    IListenerTable& table = g_pTable != nullptr ? *g_pTable : theSystemTable;
    if (!table.MayBeTaken(nPort)) return FALSE;
    std::vector<ListenerEntry> entries;
    if (!table.Query(entries)) {
        return PortTakenByBindTest(nPort);
    }
    bool bFound = false;
    for (const ListenerEntry& entry : entries) {
        if (entry.nPort != nPort) continue;
        // Several endpoints may share the port (IPv4 and IPv6); prefer one
        // whose owner is known.
        if (!bFound || (out.dwProcessId == 0 && entry.dwProcessId != 0)) out.dwProcessId = entry.dwProcessId;
        bFound = true;
    }
    if (!bFound) return FALSE;
    out.strImageName = ProcessImageName(out.dwProcessId);
    return TRUE;
}

CString ProcessImageName(DWORD dwProcessId)
{
    if (dwProcessId == 0) return CString();
    if (dwProcessId == 4) return CString(L"System");
    HANDLE hSnapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE) return CString();
    CString strName;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL b = ::Process32FirstW(hSnapshot, &entry); b; b = ::Process32NextW(hSnapshot, &entry)) {
        if (entry.th32ProcessID == dwProcessId) {
            strName = entry.szExeFile;
            break;
        }
    }
    ::CloseHandle(hSnapshot);
    // Some systems give a full path: keep the file name.
    int nSlash = strName.ReverseFind(L'\\');
    if (nSlash >= 0) strName = strName.Mid(nSlash + 1);
    return strName;
}

CString DescribeListener(const PortListener& listener)
{
    if (listener.dwProcessId == 0 || listener.strImageName.IsEmpty()) return CString(L"another program");
    wchar_t szId[16];
    wsprintfW(szId, L"%lu", listener.dwProcessId);
    return listener.strImageName + L" (process " + szId + L")";
}

CServerResult CheckPortFree(const CString& strPort)
{
    const unsigned nPort = EffectiveListenPort(strPort);
    PortListener listener;
    if (!FindPortListener(nPort, listener)) return CServerResult::Success();
    CString strText;
    strText.Format(msg::kPortInUse, nPort, DescribeListener(listener).GetString());
    return CServerResult::Failure(strText);
}
