// The one place that opens the service manager and the "svnserve" service,
// each time with the least access the task at hand needs, so that a user
// without administrative rights can still do what the system grants.
#pragma once

#include "service/ServiceControlManager.h"

enum ServiceTask {
    TaskDetect,        // start-up: state and start type
    TaskQueryStatus,   // existence and state
    TaskCreate,        // the manager only, to create the service
    TaskDelete,
    TaskStart,         // read the record, start, and stop a start that failed
    TaskStop,
    TaskSetStartType,  // and every other change of the record
    TaskGrantRights,   // read and write the service's DACL
};

struct ServiceRights {
    DWORD dwManager;
    DWORD dwService;  // 0: the task opens no service
};

ServiceRights RightsFor(ServiceTask task);
// The rights a newly created service's handle is asked for.
constexpr DWORD kCreatedServiceRights = SERVICE_QUERY_STATUS | SERVICE_CHANGE_CONFIG | SERVICE_START;

class CServiceConnection {
public:
    CServiceConnection() = default;
    CServiceConnection(const CServiceConnection&) = delete;
    CServiceConnection& operator=(const CServiceConnection&) = delete;

    // Opens the manager and, unless the task needs none, the service. FALSE
    // when either failed; ManagerError and ServiceError tell which and why.
    bool Open(ServiceTask task);

    SC_HANDLE Manager() const { return m_hManager; }
    SC_HANDLE Service() const { return m_hService; }
    bool HasManager() const { return static_cast<bool>(m_hManager); }
    bool HasService() const { return static_cast<bool>(m_hService); }
    DWORD ManagerError() const { return m_dwManagerError; }
    DWORD ServiceError() const { return m_dwServiceError; }
    void AttachService(SC_HANDLE hService) { m_hService.Attach(hService); }
    void Close();

private:
    CServiceHandle m_hManager;
    CServiceHandle m_hService;
    DWORD m_dwManagerError = ERROR_SUCCESS;
    DWORD m_dwServiceError = ERROR_SUCCESS;
};
