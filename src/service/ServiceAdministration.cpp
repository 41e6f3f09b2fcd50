#include "service/ServiceAdministration.h"

#include "common/NativePath.h"
#include "common/ServerMessages.h"
#include "log/ServerLog.h"
#include "network/FirewallRule.h"
#include "server/ServerCommandLine.h"
#include "service/FirewallAdministration.h"
#include "service/ServiceConnection.h"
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

}  // namespace

CString ServiceBinaryPathFor(const ServiceSetup& setup, bool bWithLog)
{
    CString strCommandLine =
        BuildServiceCommandLine(NativeViewOfPath(setup.strExecutable), setup.strRepositoryRoot, setup.strPort);
    CString strArgument;
    if (bWithLog && ServerArgumentPath(ServerLogPath(ServerLogService), strArgument)) {
        strCommandLine = AppendLogFileOption(strCommandLine, strArgument);
    }
    return strCommandLine;
}

bool NeedsElevation(const ElevatedResult& result)
{
    return result.dwError == ERROR_ACCESS_DENIED;
}

namespace administration {

ElevatedResult CreateService(const ServiceSetup& setup, const CString& strUserSid)
{
    CServerResult check = CheckCommandLineLength(ServiceBinaryPathFor(setup, false), kMaxServiceCommandLine);
    if (check.IsFailed()) return ElevatedResult::Failed(ERROR_INVALID_PARAMETER, check.Reason());
    // The record as a start wants it, log included, so that the first start
    // of a user without administrative rights changes nothing.
    const ServerLogPreparation log = PrepareServerLog(ServerLogService, ServerLogPath(ServerLogService));
    CString strBinaryPath = ServiceBinaryPathFor(setup, log.bUsable != FALSE);
    if (strBinaryPath.GetLength() > kMaxServiceCommandLine) strBinaryPath = ServiceBinaryPathFor(setup, false);

    CServiceConnection connection;
    if (!connection.Open(TaskCreate)) return ManagerFailed(connection);
    SC_HANDLE hService = ServiceControlManager().CreateService(
        connection.Manager(), kServiceName, kServiceDisplayName, kCreatedServiceRights | READ_CONTROL | WRITE_DAC,
        SERVICE_WIN32_OWN_PROCESS, setup.dwStartType, SERVICE_ERROR_NORMAL, strBinaryPath, nullptr, nullptr,
        kServiceDependencies, nullptr, nullptr);
    if (hService == nullptr) return SystemFailed(msg::kCannotCreateService, ::GetLastError());
    connection.AttachService(hService);
    // A crashed server is restarted by the service manager.
    SetServiceRecovery(hService);
    // The user who asked for it starts, stops and watches it without a prompt.
    if (!strUserSid.IsEmpty()) GrantServiceRights(hService, strUserSid);
    // Clients on the network reach the service; without a firewall interface
    // (Windows 2000) or the rights for it there is no rule, which the tray says.
    Firewall().AddProgramRule(NativeViewOfPath(setup.strExecutable), kDefaultFirewallProfiles);
    return ElevatedResult::Done();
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

ElevatedResult ReconfigureService(const ServiceSetup& setup)
{
    CServiceConnection connection;
    if (!connection.Open(TaskSetStartType)) {
        if (!connection.HasManager()) return ManagerFailed(connection);
        return SystemFailed(msg::kServiceNotChanged, connection.ServiceError());
    }
    // The log's folder made ready (with its rights) and the previous log kept.
    const ServerLogPreparation log = PrepareServerLog(ServerLogService, ServerLogPath(ServerLogService));
    const CString strExecutable = NativeViewOfPath(setup.strExecutable);
    const LONG lRuleToMove = FirewallRuleToMove(strExecutable);
    CString strBinaryPath = ServiceBinaryPathFor(setup, log.bUsable != FALSE);
    // A root that leaves no room for the log's option is served without a log.
    if (strBinaryPath.GetLength() > kMaxServiceCommandLine) strBinaryPath = ServiceBinaryPathFor(setup, false);
    // The dependency list is given again although it does not change: some
    // service managers (Wine's) drop it when the argument is null.
    if (!ServiceControlManager().ChangeServiceConfig(connection.Service(), SERVICE_WIN32_OWN_PROCESS, setup.dwStartType,
                                                     SERVICE_ERROR_IGNORE, strBinaryPath, nullptr, nullptr,
                                                     kServiceDependencies, nullptr, nullptr, nullptr)) {
        return SystemFailed(msg::kServiceNotChanged, ::GetLastError());
    }
    // Our firewall rule goes with the service's executable.
    MoveFirewallRule(strExecutable, lRuleToMove);
    return ElevatedResult::Done();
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
