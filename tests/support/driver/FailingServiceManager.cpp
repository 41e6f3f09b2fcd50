#include "FailingServiceManager.h"

#include <mutex>

#include <algorithm>
#include <type_traits>

namespace testsupport {

namespace {

std::wstring TextOf(LPCWSTR psz)
{
    return psz ? std::wstring(psz) : std::wstring();
}

// The configuration that CreateService and ChangeServiceConfig are given.
void NoteConfig(ScmCallRecord& record, DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl,
                LPCWSTR lpBinaryPathName, LPCWSTR lpDependencies, LPCWSTR lpDisplayName)
{
    record.dwServiceType = dwServiceType;
    record.dwStartType = dwStartType;
    record.dwErrorControl = dwErrorControl;
    record.bBinaryPath = lpBinaryPathName != nullptr;
    record.strBinaryPath = TextOf(lpBinaryPathName);
    record.bDependencies = lpDependencies != nullptr;
    record.dependencies = SplitMultiString(lpDependencies);
    record.bDisplayName = lpDisplayName != nullptr;
    record.strDisplayName = TextOf(lpDisplayName);
}

}  // namespace

const wchar_t* ScmCallName(ScmCall call)
{
    switch (call) {
    case ScmCall::OpenSCManager: return L"OpenSCManager";
    case ScmCall::OpenService: return L"OpenService";
    case ScmCall::CreateService: return L"CreateService";
    case ScmCall::DeleteService: return L"DeleteService";
    case ScmCall::ChangeServiceConfig: return L"ChangeServiceConfig";
    case ScmCall::ChangeServiceConfig2: return L"ChangeServiceConfig2";
    case ScmCall::StartService: return L"StartService";
    case ScmCall::QueryServiceStatus: return L"QueryServiceStatus";
    case ScmCall::ControlService: return L"ControlService";
    case ScmCall::QueryServiceConfig: return L"QueryServiceConfig";
    case ScmCall::NotifyServiceStatusChange: return L"NotifyServiceStatusChange";
    case ScmCall::CloseServiceHandle: return L"CloseServiceHandle";
    }
    return L"?";
}

std::vector<std::wstring> SplitMultiString(LPCWSTR pszList)
{
    std::vector<std::wstring> entries;
    if (!pszList) return entries;
    for (LPCWSTR p = pszList; *p != L'\0'; p += wcslen(p) + 1) entries.emplace_back(p);
    return entries;
}

FailingServiceManager::FailingServiceManager(IServiceControlManager* pInner) : m_pInner(pInner) {}

IServiceControlManager& FailingServiceManager::Inner() const
{
    return m_pInner ? *m_pInner : RealServiceControlManager();
}

void FailingServiceManager::Fail(ScmCall call, DWORD dwError)
{
    FailRule rule;
    rule.dwError = dwError;
    AddRule(call, rule);
}

void FailingServiceManager::FailForArgument(ScmCall call, DWORD dwArgument, DWORD dwError)
{
    FailRule rule;
    rule.dwError = dwError;
    rule.dwArgument = dwArgument;
    AddRule(call, rule);
}

void FailingServiceManager::FailNthCall(ScmCall call, int nCall, DWORD dwError)
{
    FailRule rule;
    rule.dwError = dwError;
    rule.nCall = nCall;
    AddRule(call, rule);
}

void FailingServiceManager::AddRule(ScmCall call, const FailRule& rule)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kinds[static_cast<int>(call)].rules.push_back(rule);
}

void FailingServiceManager::PassThrough(ScmCall call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kinds[static_cast<int>(call)].rules.clear();
}

void FailingServiceManager::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Kind& kind : m_kinds) kind = Kind();
    // Handles still open stay real handles; they are still tracked.
}

int FailingServiceManager::Calls(ScmCall call) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_kinds[static_cast<int>(call)].nCalls;
}

int FailingServiceManager::FailedCalls(ScmCall call) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_kinds[static_cast<int>(call)].nFailed;
}

ScmCallRecord FailingServiceManager::LastCall(ScmCall call) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_kinds[static_cast<int>(call)].last;
}

int FailingServiceManager::OpenHandles() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_openHandles.size());
}

bool FailingServiceManager::Begin(ScmCall call, DWORD dwArgument, const ScmCallRecord& record, DWORD* pdwError)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Kind& kind = m_kinds[static_cast<int>(call)];
    const int nThisCall = ++kind.nCalls;
    kind.last = record;
    for (const FailRule& rule : kind.rules) {
        if (rule.dwArgument != kAnyArgument && rule.dwArgument != dwArgument) continue;
        if (rule.nCall != 0 && rule.nCall != nThisCall) continue;
        ++kind.nFailed;
        kind.last.bFailed = true;
        kind.last.dwError = rule.dwError;
        *pdwError = rule.dwError;
        return true;
    }
    return false;
}

void FailingServiceManager::Finish(ScmCall call, DWORD dwError, SC_HANDLE hResult)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Kind& kind = m_kinds[static_cast<int>(call)];
    kind.last.dwError = dwError;
    kind.last.hResult = hResult;
    if (hResult) m_openHandles.push_back(hResult);
}

template <typename Call>
auto FailingServiceManager::Intercept(ScmCall call, DWORD dwArgument, const ScmCallRecord& record, Call passOn)
    -> decltype(passOn())
{
    DWORD dwError = 0;
    if (Begin(call, dwArgument, record, &dwError)) {
        ::SetLastError(dwError);
        return {};  // null or FALSE
    }
    const auto result = passOn();
    const DWORD dwLast = result ? ERROR_SUCCESS : ::GetLastError();
    SC_HANDLE hOpened = nullptr;  // a handle to track, from the Open and Create calls
    if constexpr (std::is_pointer<decltype(passOn())>::value) hOpened = result;
    Finish(call, dwLast, hOpened);
    ::SetLastError(dwLast);
    return result;
}

SC_HANDLE FailingServiceManager::OpenSCManager(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess)
{
    ScmCallRecord record;
    record.dwDesiredAccess = dwDesiredAccess;
    return Intercept(ScmCall::OpenSCManager, dwDesiredAccess, record,
                     [&] { return Inner().OpenSCManager(lpMachineName, lpDatabaseName, dwDesiredAccess); });
}

SC_HANDLE FailingServiceManager::OpenService(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess)
{
    ScmCallRecord record;
    record.hObject = hSCManager;
    record.strServiceName = TextOf(lpServiceName);
    record.dwDesiredAccess = dwDesiredAccess;
    return Intercept(ScmCall::OpenService, dwDesiredAccess, record,
                     [&] { return Inner().OpenService(hSCManager, lpServiceName, dwDesiredAccess); });
}

SC_HANDLE FailingServiceManager::CreateService(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName,
                                               DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                                               DWORD dwErrorControl, LPCWSTR lpBinaryPathName,
                                               LPCWSTR lpLoadOrderGroup, LPDWORD lpdwTagId,
                                               LPCWSTR lpDependencies, LPCWSTR lpServiceStartName,
                                               LPCWSTR lpPassword)
{
    ScmCallRecord record;
    record.hObject = hSCManager;
    record.strServiceName = TextOf(lpServiceName);
    record.dwDesiredAccess = dwDesiredAccess;
    NoteConfig(record, dwServiceType, dwStartType, dwErrorControl, lpBinaryPathName, lpDependencies, lpDisplayName);
    record.bStartName = lpServiceStartName != nullptr;
    record.strStartName = TextOf(lpServiceStartName);
    record.bPassword = lpPassword != nullptr;
    record.bEmptyPassword = lpPassword != nullptr && lpPassword[0] == L'\0';
    return Intercept(ScmCall::CreateService, dwDesiredAccess, record, [&] {
        return Inner().CreateService(hSCManager, lpServiceName, lpDisplayName, dwDesiredAccess, dwServiceType,
                                     dwStartType, dwErrorControl, lpBinaryPathName, lpLoadOrderGroup, lpdwTagId,
                                     lpDependencies, lpServiceStartName, lpPassword);
    });
}

BOOL FailingServiceManager::DeleteService(SC_HANDLE hService)
{
    ScmCallRecord record;
    record.hObject = hService;
    return Intercept(ScmCall::DeleteService, kAnyArgument, record, [&] { return Inner().DeleteService(hService); });
}

BOOL FailingServiceManager::ChangeServiceConfig(SC_HANDLE hService, DWORD dwServiceType, DWORD dwStartType,
                                                DWORD dwErrorControl, LPCWSTR lpBinaryPathName,
                                                LPCWSTR lpLoadOrderGroup, LPDWORD lpdwTagId,
                                                LPCWSTR lpDependencies, LPCWSTR lpServiceStartName,
                                                LPCWSTR lpPassword, LPCWSTR lpDisplayName)
{
    ScmCallRecord record;
    record.hObject = hService;
    NoteConfig(record, dwServiceType, dwStartType, dwErrorControl, lpBinaryPathName, lpDependencies, lpDisplayName);
    record.bStartName = lpServiceStartName != nullptr;
    record.strStartName = TextOf(lpServiceStartName);
    record.bPassword = lpPassword != nullptr;
    record.bEmptyPassword = lpPassword != nullptr && lpPassword[0] == L'\0';
    return Intercept(ScmCall::ChangeServiceConfig, kAnyArgument, record, [&] {
        return Inner().ChangeServiceConfig(hService, dwServiceType, dwStartType, dwErrorControl, lpBinaryPathName,
                                           lpLoadOrderGroup, lpdwTagId, lpDependencies, lpServiceStartName, lpPassword,
                                           lpDisplayName);
    });
}

BOOL FailingServiceManager::ChangeServiceConfig2(SC_HANDLE hService, DWORD dwInfoLevel, LPVOID lpInfo)
{
    ScmCallRecord record;
    record.hObject = hService;
    record.dwInfoLevel = dwInfoLevel;
    if (dwInfoLevel == SERVICE_CONFIG_FAILURE_ACTIONS && lpInfo) {
        const SERVICE_FAILURE_ACTIONSW* pActions = static_cast<const SERVICE_FAILURE_ACTIONSW*>(lpInfo);
        record.dwResetPeriod = pActions->dwResetPeriod;
        record.bRebootMsg = pActions->lpRebootMsg != nullptr;
        record.strRebootMsg = TextOf(pActions->lpRebootMsg);
        record.bCommand = pActions->lpCommand != nullptr;
        record.strCommand = TextOf(pActions->lpCommand);
        if (pActions->lpsaActions)
            record.actions.assign(pActions->lpsaActions, pActions->lpsaActions + pActions->cActions);
    }
    return Intercept(ScmCall::ChangeServiceConfig2, dwInfoLevel, record,
                     [&] { return Inner().ChangeServiceConfig2(hService, dwInfoLevel, lpInfo); });
}

BOOL FailingServiceManager::StartService(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors)
{
    ScmCallRecord record;
    record.hObject = hService;
    record.dwNumServiceArgs = dwNumServiceArgs;
    return Intercept(ScmCall::StartService, kAnyArgument, record,
                     [&] { return Inner().StartService(hService, dwNumServiceArgs, lpServiceArgVectors); });
}

BOOL FailingServiceManager::QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus)
{
    ScmCallRecord record;
    record.hObject = hService;
    return Intercept(ScmCall::QueryServiceStatus, kAnyArgument, record,
                     [&] { return Inner().QueryServiceStatus(hService, lpServiceStatus); });
}

BOOL FailingServiceManager::ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus)
{
    ScmCallRecord record;
    record.hObject = hService;
    record.dwControl = dwControl;
    return Intercept(ScmCall::ControlService, dwControl, record,
                     [&] { return Inner().ControlService(hService, dwControl, lpServiceStatus); });
}

BOOL FailingServiceManager::QueryServiceConfig(SC_HANDLE hService, LPQUERY_SERVICE_CONFIGW lpServiceConfig,
                                               DWORD cbBufSize, LPDWORD pcbBytesNeeded)
{
    ScmCallRecord record;
    record.hObject = hService;
    record.dwBufSize = cbBufSize;
    return Intercept(ScmCall::QueryServiceConfig, kAnyArgument, record,
                     [&] { return Inner().QueryServiceConfig(hService, lpServiceConfig, cbBufSize, pcbBytesNeeded); });
}

BOOL FailingServiceManager::CloseServiceHandle(SC_HANDLE hSCObject)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Kind& kind = m_kinds[static_cast<int>(ScmCall::CloseServiceHandle)];
        ++kind.nCalls;
        kind.last = ScmCallRecord();
        kind.last.hObject = hSCObject;
        auto it = std::find(m_openHandles.begin(), m_openHandles.end(), hSCObject);
        if (it != m_openHandles.end()) m_openHandles.erase(it);
    }
    const BOOL bResult = Inner().CloseServiceHandle(hSCObject);
    const DWORD dwLast = bResult ? ERROR_SUCCESS : ::GetLastError();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_kinds[static_cast<int>(ScmCall::CloseServiceHandle)].last.dwError = dwLast;
    }
    ::SetLastError(dwLast);
    return bResult;
}

DWORD FailingServiceManager::NotifyServiceStatusChange(SC_HANDLE hService, DWORD dwNotifyMask,
                                                       ServiceNotifyRecord* pNotifyBuffer)
{
    ScmCallRecord record;
    record.hObject = hService;
    record.dwNotifyMask = dwNotifyMask;
    DWORD dwError = 0;
    if (Begin(ScmCall::NotifyServiceStatusChange, kAnyArgument, record, &dwError)) return dwError;
    const DWORD dwResult = Inner().NotifyServiceStatusChange(hService, dwNotifyMask, pNotifyBuffer);
    Finish(ScmCall::NotifyServiceStatusChange, dwResult);
    return dwResult;
}

namespace {
ServiceManagerSwitcher g_switcher;
std::mutex g_switcherMutex;

void SwitchManager(IServiceControlManager* pManager)
{
    ServiceManagerSwitcher switcher;
    {
        std::lock_guard<std::mutex> lock(g_switcherMutex);
        switcher = g_switcher;
    }
    if (switcher) {
        switcher([pManager] { SetServiceControlManager(pManager); });
    } else {
        SetServiceControlManager(pManager);
    }
}
}  // namespace

void SetServiceManagerSwitcher(ServiceManagerSwitcher switcher)
{
    std::lock_guard<std::mutex> lock(g_switcherMutex);
    g_switcher = std::move(switcher);
}

ScopedServiceManager::ScopedServiceManager(IServiceControlManager& manager)
    : m_pPrevious(&ServiceControlManager())
{
    SwitchManager(&manager);
}

ScopedServiceManager::~ScopedServiceManager()
{
    SwitchManager(m_pPrevious == &RealServiceControlManager() ? nullptr : m_pPrevious);
}

}  // namespace testsupport
