// The operations that need administrative rights, each carried out by an
// elevated run of this program on behalf of the unelevated copy in the tray:
// their names and arguments on the elevated command line, the interface the
// elevated run hands them to, and the dispatch between the two.
//
// The elevated run may belong to another administrator (whose credentials
// were typed at the prompt), so an operation takes everything it needs from
// its arguments, never from the settings of the user running it; and since
// its caller may be anyone who can start a program, it trusts none of them:
// no argument may hold a control character, every path must be absolute
// (a drive's "C:\..." or a share's "\\server\share\..."), and each
// operation checks its own values again.
#pragma once

#include <Afx.h>
#include <winsvc.h>

#include <vector>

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

// The scheduled backup of the Service mode: the task that backs up the
// root into the folder daily at the time, as LocalService.
struct BackupTaskSetup {
    CString strRoot;
    CString strDestination;
    WORD wHour = 2;
    WORD wMinute = 0;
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
    virtual ElevatedResult DeleteMachineRunValue() = 0;
    // The inbound rule that lets clients reach strProgram in the profiles
    // (kFirewall... of FirewallProfiles.h). Only the service's program or
    // the server beside this program may be named; the operation refuses
    // any other.
    virtual ElevatedResult AddFirewallRule(const CString& strProgram, LONG lProfiles) = 0;
    virtual ElevatedResult RemoveFirewallRule() = 0;
    // Removes the inbound block rules named strName (as Windows Firewall
    // shows it) whose application is the service's executable or the
    // svnserve.exe beside this program; the operation finds those itself.
    virtual ElevatedResult RemoveFirewallBlockRule(const CString& strName) = 0;
    // Gives strUserSid the rights to write the access files of strRoot (see
    // access/AccessFilesGrant.h). The SID is not an argument of the
    // request: it is the user of the asking copy's process (AskingUserSid).
    virtual ElevatedResult GrantAccessFiles(const CString& strRoot, const CString& strUserSid) = 0;
    // The task "Depotwarden backup" as LocalService for this program, with
    // that account's rights on the root (read) and the folder (modify). The
    // operation checks the folders itself.
    virtual ElevatedResult RegisterBackupTask(const BackupTaskSetup& setup) = 0;
    virtual ElevatedResult RemoveBackupTask() = 0;
};

// The operations' names on the command line.
namespace elevated {
constexpr wchar_t kCreateService[] = L"create-service";
constexpr wchar_t kDeleteService[] = L"delete-service";
constexpr wchar_t kReconfigureService[] = L"reconfigure-service";
constexpr wchar_t kSetStartType[] = L"set-start-type";
constexpr wchar_t kGrantServiceRights[] = L"grant-service-rights";
constexpr wchar_t kDeleteRunValue[] = L"delete-run-value";
constexpr wchar_t kAddFirewallRule[] = L"add-firewall-rule";
constexpr wchar_t kRemoveFirewallRule[] = L"remove-firewall-rule";
constexpr wchar_t kRemoveBlockRule[] = L"remove-block-rule";
constexpr wchar_t kGrantAccessFiles[] = L"grant-access-files";
constexpr wchar_t kRegisterBackupTask[] = L"register-backup-task";
constexpr wchar_t kRemoveBackupTask[] = L"remove-backup-task";

// Requests for each operation (the reply target is filled in when it runs).
// Start types travel as "auto" or "demand", profiles as their names, the
// backup's time as "HH:MM".
ElevatedRequest CreateService(const ServiceSetup& setup, const CString& strUserSid);
ElevatedRequest DeleteService();
ElevatedRequest ReconfigureService(const ServiceSetup& setup);
ElevatedRequest SetStartType(DWORD dwStartType);
ElevatedRequest GrantServiceRights(const CString& strUserSid);
ElevatedRequest DeleteRunValue();
ElevatedRequest AddFirewallRule(const CString& strProgram, LONG lProfiles);
ElevatedRequest RemoveFirewallRule();
ElevatedRequest RemoveBlockRule(const CString& strName);
ElevatedRequest GrantAccessFiles(const CString& strRoot);
ElevatedRequest RegisterBackupTask(const BackupTaskSetup& setup);
ElevatedRequest RemoveBackupTask();
}  // namespace elevated

// Checks the request's arguments and hands it to the operations. An unknown
// operation gives ERROR_INVALID_FUNCTION, wrong arguments
// ERROR_INVALID_PARAMETER, each with a reason that names what was wrong (an
// argument with a control character is not quoted). strAskingUserSid is the
// user of the copy that asked (AskingUserSid); an operation that gives that
// user rights is refused with ERROR_ACCESS_DENIED when it is empty.
ElevatedResult RunElevatedRequest(const ElevatedRequest& request, IElevatedOperations& operations,
                                  const CString& strAskingUserSid = CString());

class IElevatedSelf;
IElevatedSelf& ThisProgram();

// The entry of the program's start-up, before anything else: FALSE for an
// ordinary command line. Otherwise dwExitCode is what the process must end
// with: a malformed command line is refused with ERROR_INVALID_PARAMETER and
// no reply; a request with wrong arguments as RunElevatedRequest says; a
// request that would act while others than administrators may change self's
// program is refused with ERROR_ACCESS_DENIED and a reason naming them
// (ElevatedSelf.h); else it is carried out. The result goes to the request's
// reply target when that is a copy of self's program (ElevatedReply.h).
// Nothing is written to any file.
BOOL RunElevatedCommandLine(LPCWSTR pszCommandLine, IElevatedOperations& operations, DWORD& dwExitCode,
                            IElevatedSelf& self = ThisProgram());
