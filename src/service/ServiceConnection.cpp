#include "service/ServiceConnection.h"

ServiceRights RightsFor(ServiceTask task)
{
    switch (task) {
    case TaskDetect:
        return {SC_MANAGER_CONNECT, SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG};
    case TaskQueryStatus:
        return {SC_MANAGER_CONNECT, SERVICE_QUERY_STATUS};
    case TaskCreate:
        return {SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE, 0};
    case TaskDelete:
        return {SC_MANAGER_CONNECT, DELETE | SERVICE_QUERY_STATUS};
    case TaskStart:
        // What the creating user was granted: a daily start needs no elevation.
        return {SC_MANAGER_CONNECT, SERVICE_QUERY_CONFIG | SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS};
    case TaskStop:
        return {SC_MANAGER_CONNECT, SERVICE_STOP | SERVICE_QUERY_STATUS};
    case TaskSetStartType:
        return {SC_MANAGER_CONNECT, SERVICE_CHANGE_CONFIG};
    case TaskGrantRights:
        return {SC_MANAGER_CONNECT, READ_CONTROL | WRITE_DAC};
    }
    return {SC_MANAGER_CONNECT, 0};
}

bool CServiceConnection::Open(ServiceTask task)
{
    Close();
    IServiceControlManager& scm = ServiceControlManager();
    const ServiceRights rights = RightsFor(task);
    m_hManager.Attach(scm.OpenSCManager(nullptr, nullptr, rights.dwManager));
    if (!m_hManager) {
        m_dwManagerError = ::GetLastError();
        return false;
    }
    if (rights.dwService == 0) return true;
    m_hService.Attach(scm.OpenService(m_hManager, kServiceName, rights.dwService));
    if (!m_hService) {
        m_dwServiceError = ::GetLastError();
        return false;
    }
    return true;
}

void CServiceConnection::Close()
{
    m_hService.Close();
    m_hManager.Close();
    m_dwManagerError = ERROR_SUCCESS;
    m_dwServiceError = ERROR_SUCCESS;
}
