// The service's record: finding it at start-up, creating and deleting it, and
// its start type.
#include "ServiceController.h"

#include <vector>

#include "server/ServerCommandLine.h"
#include "server/ServerMessages.h"
#include "server/ServiceRecovery.h"

namespace {

// Large enough for the record with the longest binary path we register.
constexpr DWORD kConfigBufferSize = 4096;

// The service's configuration record; false when it cannot be read.
bool QueryConfig(SC_HANDLE hService, std::vector<BYTE>& buffer)
{
    IServiceControlManager& scm = ServiceControlManager();
    buffer.assign(kConfigBufferSize, 0);
    DWORD cbNeeded = 0;
    auto* pConfig = reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data());
    if (scm.QueryServiceConfig(hService, pConfig, kConfigBufferSize, &cbNeeded)) return true;
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || cbNeeded <= kConfigBufferSize) return false;
    buffer.assign(cbNeeded, 0);
    pConfig = reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data());
    return scm.QueryServiceConfig(hService, pConfig, cbNeeded, &cbNeeded) != FALSE;
}

}  // namespace

CString CServiceController::RecordedExecutable(SC_HANDLE hService)
{
    std::vector<BYTE> buffer;
    if (!QueryConfig(hService, buffer)) return CString();
    const auto* pConfig = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (pConfig->lpBinaryPathName == nullptr) return CString();
    return ExecutableOfCommandLine(pConfig->lpBinaryPathName);
}

bool CServiceController::IsExistingFile(const CString& strPath)
{
    if (strPath.IsEmpty()) return false;
    const DWORD dwAttributes = ::GetFileAttributesW(strPath);
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool CServiceController::IsExistingFolder(const CString& strPath)
{
    if (strPath.IsEmpty()) return false;
    const DWORD dwAttributes = ::GetFileAttributesW(strPath);
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

CServiceController::ServiceInfo CServiceController::Detect()
{
    ServiceInfo info;
    CServiceConnection connection;
    if (!connection.Open(TaskDetect)) return info;
    info.bExists = true;

    // The status the service last reported; a service in a pending state is
    // shown as starting or stopping, and the watch settles it.
    SERVICE_STATUS status = {};
    if (ServiceControlManager().QueryServiceStatus(connection.Service(), &status)) {
        info.dwState = status.dwCurrentState;
    } else {
        info.dwState = SERVICE_STOPPED;
    }
    std::vector<BYTE> buffer;
    if (QueryConfig(connection.Service(), buffer)) {
        info.dwStartType = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data())->dwStartType;
    }
    connection.Close();

    SERVICE_STATUS shown = status;
    shown.dwCurrentState = info.dwState;
    m_bStopRequested = false;
    ShowStatus(shown);
    Watch();
    return info;
}

CServerResult CServiceController::Exists(bool& bExists)
{
    bExists = false;
    CServiceConnection connection;
    if (connection.Open(TaskQueryStatus)) {
        bExists = true;
        return CServerResult::Success();
    }
    if (!connection.HasManager()) return CServerResult::Failure(msg::kCannotOpenScm, connection.ManagerError());
    // A service that exists but may not even be queried counts as present:
    // creating another of that name would fail.
    if (connection.ServiceError() != ERROR_SERVICE_DOES_NOT_EXIST) bExists = true;
    return CServerResult::Success();
}

CServerResult CServiceController::Create(const ServerSettings& settings)
{
    CServerResult result = CheckRepositoryRoot(settings.strRepositoryRoot);
    if (result.IsFailed()) return result;
    const CString strBinaryPath =
        BuildServiceCommandLine(settings.strExecutable, settings.strRepositoryRoot, settings.strPort);
    result = CheckCommandLineLength(strBinaryPath, kMaxServiceCommandLine);
    if (result.IsFailed()) return result;

    CServiceConnection connection;
    if (!connection.Open(TaskCreate)) return CServerResult::Failure(msg::kCannotOpenScm, connection.ManagerError());
    SC_HANDLE hService = ServiceControlManager().CreateService(
        connection.Manager(), kServiceName, kServiceDisplayName, kCreatedServiceRights, SERVICE_WIN32_OWN_PROCESS,
        settings.dwStartType, SERVICE_ERROR_NORMAL, strBinaryPath, nullptr, nullptr, kServiceDependencies, nullptr,
        nullptr);
    if (hService == nullptr) return CServerResult::SystemFailure(msg::kCannotCreateService, ::GetLastError());
    connection.AttachService(hService);
    // A crashed server is restarted by the service manager.
    SetServiceRecovery(hService);
    return CServerResult::Success();
}

CServerResult CServiceController::Delete(bool& bExisted)
{
    bExisted = false;
    // Our own handles would keep a deleted service alive.
    StopWatching();
    CServiceConnection connection;
    if (!connection.Open(TaskDelete)) {
        if (!connection.HasManager()) return CServerResult::Failure(msg::kCannotOpenScm, connection.ManagerError());
        if (connection.ServiceError() == ERROR_SERVICE_DOES_NOT_EXIST) return CServerResult::Success();
        bExisted = true;
        return CServerResult::SystemFailure(msg::kFailDeleteService, connection.ServiceError());
    }
    bExisted = true;
    if (!ServiceControlManager().DeleteService(connection.Service())) {
        const DWORD dwError = ::GetLastError();
        // Marked for deletion already: it goes once every handle is closed.
        if (dwError != ERROR_SERVICE_MARKED_FOR_DELETE) {
            return CServerResult::SystemFailure(msg::kFailDeleteService, dwError);
        }
    }
    SetState(ServerStopped);
    return CServerResult::Success();
}

CServerResult CServiceController::SetStartType(DWORD dwStartType)
{
    CServiceConnection connection;
    if (!connection.Open(TaskSetStartType)) {
        if (!connection.HasManager()) return CServerResult::Failure(msg::kCannotOpenScm, connection.ManagerError());
        return CServerResult::SystemFailure(msg::kServiceNotChanged, connection.ServiceError());
    }
    // The dependency list is given again so that no service manager drops it.
    if (!ServiceControlManager().ChangeServiceConfig(connection.Service(), SERVICE_WIN32_OWN_PROCESS, dwStartType,
                                                     SERVICE_NO_CHANGE, nullptr, nullptr, nullptr,
                                                     kServiceDependencies, nullptr, nullptr, nullptr)) {
        return CServerResult::SystemFailure(msg::kServiceNotChanged, ::GetLastError());
    }
    return CServerResult::Success();
}
