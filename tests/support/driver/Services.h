// The "svnserve" service as the tests see it, read and changed directly
// through the real service manager, independently of the program's code.
#pragma once

#include <windows.h>
#include <winsvc.h>

#include <string>
#include <vector>

namespace testsupport {

struct ServiceConfig {
    DWORD dwServiceType = 0;
    DWORD dwStartType = 0;
    DWORD dwErrorControl = 0;
    std::wstring binaryPath;
    std::wstring loadOrderGroup;
    DWORD dwTagId = 0;
    std::vector<std::wstring> dependencies;
    std::wstring startName;
    std::wstring displayName;
};

// The configuration as a record the service manager filled in holds it.
ServiceConfig ServiceConfigOf(const QUERY_SERVICE_CONFIGW& record);

bool ServiceExists(const wchar_t* pszName = L"svnserve");
bool QueryServiceConfigOf(ServiceConfig& config, const wchar_t* pszName = L"svnserve");
// The current state (SERVICE_STOPPED...), 0 when the service cannot be queried.
DWORD ServiceState(const wchar_t* pszName = L"svnserve");
bool WaitForServiceState(DWORD dwState, DWORD dwTimeoutMs, const wchar_t* pszName = L"svnserve");

// Creates the service as the program would (own process, dependency Tcpip).
bool CreateTestService(const std::wstring& binaryPath, DWORD dwStartType, const wchar_t* pszName = L"svnserve");
bool StartTestService(const wchar_t* pszName = L"svnserve");
// Sends the stop control and waits (bounded) for the stopped state.
bool StopTestService(const wchar_t* pszName = L"svnserve");
// Stops the service if it runs, deletes it and waits until it is gone.
void RemoveTestService(const wchar_t* pszName = L"svnserve");

}  // namespace testsupport
