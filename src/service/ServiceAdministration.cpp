#include "service/ServiceAdministration.h"

#include "common/NativePath.h"
#include "common/NoCase.h"
#include "common/ServerMessages.h"
#include "common/ServiceAccount.h"
#include "log/ServerLog.h"
#include "log/ServerLogLocation.h"
#include "network/FirewallRule.h"
#include "server/ServerCommandLine.h"
#include "service/FirewallAdministration.h"
#include "service/ServiceConnection.h"
#include "service/ServiceAccountAccess.h"
#include "service/ServiceRecovery.h"
#include "service/ServiceSecurity.h"

namespace {

ElevatedResult SystemFailed(const wchar_t* pszReason, DWORD dwError)
{
    return ElevatedResult::Failed(dwError, CString(pszReason) + L"\r\n\r\n" + AfxFormatSystemError(dwError));
}

ElevatedResult ManagerFailed(const CServiceConnection& connection)
{
    return ElevatedResult::Failed(connection.ManagerError(), msg::kCannotOpenScm);
}

// The firewall's own results, as Win32 codes where they are ones.
DWORD ErrorOfHresult(HRESULT hr)
{
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return HRESULT_CODE(hr);
    return hr == E_ACCESSDENIED ? ERROR_ACCESS_DENIED : static_cast<DWORD>(hr);
}

// The account for CreateService and ChangeServiceConfig; null (LocalSystem,
// or no change) where the system has no other.
LPCWSTR AccountArgument(const CString& strAccount)
{
    return strAccount.IsEmpty() ? nullptr : strAccount.GetString();
}

}  // namespace

bool IsServiceAccount(const CString& strRecordedAccount)
{
    const CString strAccount = ServiceAccountName();
    if (strAccount.IsEmpty()) return strRecordedAccount.IsEmpty() || EqualsNoCase(strRecordedAccount, L"LocalSystem");
    return EqualsNoCase(strRecordedAccount, strAccount);
}

CString ServiceBinaryPathFor(const ServiceSetup& setup, bool bWithLog)
{
    // A path with letters outside the ANSI code page is given in its short
    // form (CheckServiceArgumentPaths refuses one that has none).
    CString strExecutable;
    ServerArgumentOf(setup.strExecutable, strExecutable);
    CString strRoot;
    ServerArgumentOf(setup.strRepositoryRoot, strRoot);
    CString strCommandLine = BuildServiceCommandLine(NativeViewOfPath(strExecutable), strRoot, setup.strPort);
    CString strArgument;
    if (bWithLog && ServerArgumentPath(ServerLogPath(ServerLogService), strArgument)) {
        strCommandLine = AppendLogFileOption(strCommandLine, strArgument);
    }
    return strCommandLine;
}

CServerResult CheckServiceArgumentPaths(const ServiceSetup& setup)
{
    for (const CString& strPath : {setup.strExecutable, setup.strRepositoryRoot}) {
        CString strArgument;
        const CServerResult result = ServerArgumentOf(strPath, strArgument);
        if (result.IsFailed()) return result;
    }
    return CServerResult::Success();
}

bool NeedsElevation(const ElevatedResult& result)
{
    return result.dwError == ERROR_ACCESS_DENIED;
}

namespace administration {

ElevatedResult CreateService(const ServiceSetup& setup, const CString& strUserSid, IServiceSafetyPrompt& prompt)
{
    CServerResult check = CheckCommandLineLength(ServiceBinaryPathFor(setup, false), kMaxServiceCommandLine);
    if (check.IsFailed()) return ElevatedResult::Failed(ERROR_INVALID_PARAMETER, check.Reason());
    check = CheckServiceArgumentPaths(setup);
    if (check.IsFailed()) return ElevatedResult::Failed(check.Error(), check.Reason());
    // Nothing is asked or made before the manager lets this caller create
    // the service: a user who has to ask for an administrator is asked once,
    // in the elevated run, and a declined prompt leaves nothing behind.
    CServiceConnection connection;
    if (!connection.Open(TaskCreate)) return ManagerFailed(connection);
    const ElevatedResult confirmed = ConfirmServiceSafety(setup, prompt);
    if (!confirmed.Succeeded()) return confirmed;

    // The record as a start wants it, log included, so that the first start
    // of a user without administrative rights changes nothing.
    const ServerLogPreparation log = PrepareServerLog(ServerLogService, ServerLogPath(ServerLogService));
    CString strBinaryPath = ServiceBinaryPathFor(setup, log.bUsable != FALSE);
    if (strBinaryPath.GetLength() > kMaxServiceCommandLine) strBinaryPath = ServiceBinaryPathFor(setup, false);

    const CString strAccount = ServiceAccountName();
    SC_HANDLE hService = ServiceControlManager().CreateService(
        connection.Manager(), kServiceName, kServiceDisplayName,
        kCreatedServiceRights | DELETE | READ_CONTROL | WRITE_DAC, SERVICE_WIN32_OWN_PROCESS, setup.dwStartType,
        SERVICE_ERROR_NORMAL, strBinaryPath, nullptr, nullptr, kServiceDependencies, AccountArgument(strAccount),
        nullptr);
    if (hService == nullptr) return SystemFailed(msg::kCannotCreateService, ::GetLastError());
    connection.AttachService(hService);
    // Without its rights the service could not reach the repositories: a
    // service that would only fail is not left behind.
    CString strProblem;
    const DWORD dwGrant = GrantServiceAccountAccess(setup.strRepositoryRoot, setup.strExecutable, strProblem);
    if (dwGrant != ERROR_SUCCESS) {
        ServiceControlManager().DeleteService(hService);
        return ElevatedResult::Failed(dwGrant, strProblem);
    }
    // A crashed server is restarted by the service manager.
    SetServiceRecovery(hService);
    // The user who asked for it starts, stops and watches it without a
    // prompt; the tray copy checks afterwards that it may (a failure here
    // does not travel back from an elevated run).
    if (!strUserSid.IsEmpty()) GrantServiceRights(hService, strUserSid);
    // Clients on the network reach the service; without a firewall interface
    // (Windows 2000) or the rights for it there is no rule, which the tray says.
    Firewall().AddProgramRule(NativeViewOfPath(setup.strExecutable), kDefaultFirewallProfiles);
    return ElevatedResult::Done();
}

ElevatedResult CreateService(const ServiceSetup& setup, const CString& strUserSid)
{
    CMessageBoxSafetyPrompt prompt;
    return CreateService(setup, strUserSid, prompt);
}

ElevatedResult DeleteService()
{
    CServiceConnection connection;
    if (!connection.Open(TaskDelete)) {
        if (!connection.HasManager()) return ManagerFailed(connection);
        if (connection.ServiceError() == ERROR_SERVICE_DOES_NOT_EXIST) {
            return ElevatedResult::Failed(ERROR_SERVICE_DOES_NOT_EXIST, CString());
        }
        return SystemFailed(msg::kFailDeleteService, connection.ServiceError());
    }
    if (!ServiceControlManager().DeleteService(connection.Service())) {
        const DWORD dwError = ::GetLastError();
        // Marked for deletion already: it goes once every handle is closed.
        if (dwError != ERROR_SERVICE_MARKED_FOR_DELETE) return SystemFailed(msg::kFailDeleteService, dwError);
    }
    Firewall().RemoveProgramRule();
    return ElevatedResult::Done();
}

ElevatedResult ReconfigureService(const ServiceSetup& setup, IServiceSafetyPrompt& prompt)
{
    CServiceConnection connection;
    if (!connection.Open(TaskSetStartType)) {
        if (!connection.HasManager()) return ManagerFailed(connection);
        return SystemFailed(msg::kServiceNotChanged, connection.ServiceError());
    }
    const CServerResult check = CheckServiceArgumentPaths(setup);
    if (check.IsFailed()) return ElevatedResult::Failed(check.Error(), check.Reason());
    const ElevatedResult confirmed = ConfirmServiceSafety(setup, prompt);
    if (!confirmed.Succeeded()) return confirmed;
    // The log's folder made ready (with its rights) and the previous log kept.
    const ServerLogPreparation log = PrepareServerLog(ServerLogService, ServerLogPath(ServerLogService));
    const CString strExecutable = NativeViewOfPath(setup.strExecutable);
    const LONG lRuleToMove = FirewallRuleToMove(strExecutable);
    CString strBinaryPath = ServiceBinaryPathFor(setup, log.bUsable != FALSE);
    // A root that leaves no room for the log's option is served without a log.
    if (strBinaryPath.GetLength() > kMaxServiceCommandLine) strBinaryPath = ServiceBinaryPathFor(setup, false);
    CString strProblem;
    const DWORD dwGrant = GrantServiceAccountAccess(setup.strRepositoryRoot, setup.strExecutable, strProblem);
    if (dwGrant != ERROR_SUCCESS) return ElevatedResult::Failed(dwGrant, strProblem);
    // The dependency list is given again although it does not change: some
    // service managers (Wine's) drop it when the argument is null. The
    // account has no password; an empty one is what the manager wants when
    // the account changes.
    const CString strAccount = ServiceAccountName();
    if (!ServiceControlManager().ChangeServiceConfig(connection.Service(), SERVICE_WIN32_OWN_PROCESS, setup.dwStartType,
                                                     SERVICE_ERROR_NORMAL, strBinaryPath, nullptr, nullptr,
                                                     kServiceDependencies, AccountArgument(strAccount),
                                                     strAccount.IsEmpty() ? nullptr : L"", nullptr)) {
        return SystemFailed(msg::kServiceNotChanged, ::GetLastError());
    }
    // Our firewall rule goes with the service's executable.
    MoveFirewallRule(strExecutable, lRuleToMove);
    return ElevatedResult::Done();
}

ElevatedResult ReconfigureService(const ServiceSetup& setup)
{
    CMessageBoxSafetyPrompt prompt;
    return ReconfigureService(setup, prompt);
}

ElevatedResult SetServiceStartType(DWORD dwStartType)
{
    CServiceConnection connection;
    if (!connection.Open(TaskSetStartType)) {
        if (!connection.HasManager()) return ManagerFailed(connection);
        return SystemFailed(msg::kServiceNotChanged, connection.ServiceError());
    }
    // The dependency list is given again so that no service manager drops it.
    if (!ServiceControlManager().ChangeServiceConfig(connection.Service(), SERVICE_WIN32_OWN_PROCESS, dwStartType,
                                                     SERVICE_NO_CHANGE, nullptr, nullptr, nullptr,
                                                     kServiceDependencies, nullptr, nullptr, nullptr)) {
        return SystemFailed(msg::kServiceNotChanged, ::GetLastError());
    }
    return ElevatedResult::Done();
}

ElevatedResult GrantServiceRights(const CString& strUserSid)
{
    CServiceConnection connection;
    if (!connection.Open(TaskGrantRights)) {
        if (!connection.HasManager()) return ManagerFailed(connection);
        return SystemFailed(msg::kServiceRightsNotGranted, connection.ServiceError());
    }
    const DWORD dwError = ::GrantServiceRights(connection.Service(), strUserSid);
    if (dwError != ERROR_SUCCESS) return SystemFailed(msg::kServiceRightsNotGranted, dwError);
    return ElevatedResult::Done();
}

ElevatedResult AddFirewallRule(const CString& strProgram, LONG lProfiles)
{
    const HRESULT hr = Firewall().AddProgramRule(NativeViewOfPath(strProgram), lProfiles);
    if (FAILED(hr)) return SystemFailed(msg::kFirewallRuleNotAdded, ErrorOfHresult(hr));
    return ElevatedResult::Done();
}

ElevatedResult RemoveFirewallRule()
{
    const HRESULT hr = Firewall().RemoveProgramRule();
    if (FAILED(hr)) return SystemFailed(msg::kFirewallRuleNotRemoved, ErrorOfHresult(hr));
    return ElevatedResult::Done();
}

}  // namespace administration
