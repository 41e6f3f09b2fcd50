// The operations that need administrative rights, each carried out by an
// elevated run of this program on behalf of the unelevated copy in the tray:
// their names and arguments on the elevated command line, the interface the
// elevated run hands them to, and the dispatch between the two.
//
// The elevated run may belong to another administrator (whose credentials
// were typed at the prompt), so an operation takes everything it needs from
// its arguments, never from the settings of the user running it.
#pragma once

#include <Afx.h>
#include <winsvc.h>

#include "elevation/ElevatedCommandLine.h"
#include "network/FirewallProfiles.h"

// The outcome of an operation: a Win32 error code (ERROR_SUCCESS when done)
// and, when it failed, a text saying why that the asking copy can show.
struct ElevatedResult {
    DWORD dwError = ERROR_SUCCESS;
    CString strReason;

    bool Succeeded() const { return dwError == ERROR_SUCCESS; }
    static ElevatedResult Done() { return ElevatedResult(); }
    static ElevatedResult Failed(DWORD dwError, const CString& strReason);
};

// The service as the create and reconfigure operations set it up.
struct ServiceSetup {
    CString strExecutable;      // svnserve.exe as the service manager must see it (64-bit view)
    CString strRepositoryRoot;
    CString strPort;            // as typed; empty: the server's default port
    DWORD dwStartType = SERVICE_DEMAND_START;  // or SERVICE_AUTO_START
};

// Carried out by the elevated run; implemented by the service controller.
class IElevatedOperations {
public:
    virtual ~IElevatedOperations() = default;

    // Creates the service and grants strUserSid (the tray user's SID, as
    // text) start, stop and query rights on it.
    virtual ElevatedResult CreateService(const ServiceSetup& setup, const CString& strUserSid) = 0;
    virtual ElevatedResult DeleteService() = 0;
    virtual ElevatedResult ReconfigureService(const ServiceSetup& setup) = 0;
    virtual ElevatedResult SetServiceStartType(DWORD dwStartType) = 0;
    // Grants strUserSid (the asking user's SID, as text) start, stop and
    // query rights on the service, for a user who has none of them yet.
    virtual ElevatedResult GrantServiceRights(const CString& strUserSid) = 0;
    // The machine-wide Run value that starts strExecutable at every log-on.
    // The path travels instead of the Run text because that text holds
    // double quotes; the text to write is the quoted path
    // (QuoteCommandLineArgument), which is what MakeAutostartCommandLine
    // gives for a program the shell started.
    virtual ElevatedResult WriteMachineRunValue(const CString& strExecutable) = 0;
    virtual ElevatedResult DeleteMachineRunValue() = 0;
    // The inbound rule that lets clients reach strProgram in the profiles
    // (kFirewall... of FirewallProfiles.h).
    virtual ElevatedResult AddFirewallRule(const CString& strProgram, LONG lProfiles) = 0;
    virtual ElevatedResult RemoveFirewallRule() = 0;
};

// The operations' names on the command line.
namespace elevated {
constexpr wchar_t kCreateService[] = L"create-service";
constexpr wchar_t kDeleteService[] = L"delete-service";
constexpr wchar_t kReconfigureService[] = L"reconfigure-service";
constexpr wchar_t kSetStartType[] = L"set-start-type";
constexpr wchar_t kGrantServiceRights[] = L"grant-service-rights";
constexpr wchar_t kWriteRunValue[] = L"write-run-value";
constexpr wchar_t kDeleteRunValue[] = L"delete-run-value";
constexpr wchar_t kAddFirewallRule[] = L"add-firewall-rule";
constexpr wchar_t kRemoveFirewallRule[] = L"remove-firewall-rule";

// Requests for each operation (the result file is filled in when it runs).
// Start types travel as "auto" or "demand", profiles as their names.
ElevatedRequest CreateService(const ServiceSetup& setup, const CString& strUserSid);
ElevatedRequest DeleteService();
ElevatedRequest ReconfigureService(const ServiceSetup& setup);
ElevatedRequest SetStartType(DWORD dwStartType);
ElevatedRequest GrantServiceRights(const CString& strUserSid);
ElevatedRequest WriteRunValue(const CString& strExecutable);
ElevatedRequest DeleteRunValue();
ElevatedRequest AddFirewallRule(const CString& strProgram, LONG lProfiles);
ElevatedRequest RemoveFirewallRule();
}  // namespace elevated

// Checks the request's arguments, hands it to the operations, writes the
// result to the request's result file (when it names one) and returns the
// code, which the elevated run ends with. An unknown operation gives
// ERROR_INVALID_FUNCTION, wrong arguments ERROR_INVALID_PARAMETER, each with
// a reason that names what was wrong.
DWORD RunElevatedRequest(const ElevatedRequest& request, IElevatedOperations& operations);

// The entry of the program's start-up, before anything else: FALSE for an
// ordinary command line. Otherwise the request is carried out (or refused,
// when malformed) and dwExitCode is what the process must end with.
BOOL RunElevatedCommandLine(LPCWSTR pszCommandLine, IElevatedOperations& operations, DWORD& dwExitCode);
