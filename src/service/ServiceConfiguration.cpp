// The service's record: finding it at start-up, creating and deleting it, and
// its start type.
#include "service/ServiceController.h"

#include <memory>
#include <vector>

#include "Handle.h"

#include "common/BackgroundCall.h"
#include "common/NativePath.h"
#include "common/ServerMessages.h"
#include "server/ServerCommandLine.h"
#include "service/ServiceAdministration.h"
#include "service/ServiceSecurity.h"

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

// A deleted service stays until the last handle to it is closed (a service
// console, another program's watch); meanwhile it can be opened but neither
// changed nor started. The service manager marks it in the service's key.
bool IsMarkedForDeletion()
{
    HKEY hKey = nullptr;
    const CString strKey = CString(L"SYSTEM\\CurrentControlSet\\Services\\") + kServiceName;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, strKey, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS) return false;
    DWORD dwFlag = 0;
    DWORD dwType = 0;
    DWORD cb = sizeof(dwFlag);
    const LONG lError =
        ::RegQueryValueExW(hKey, L"DeleteFlag", nullptr, &dwType, reinterpret_cast<BYTE*>(&dwFlag), &cb);
    ::RegCloseKey(hKey);
    return lError == ERROR_SUCCESS && dwType == REG_DWORD && dwFlag != 0;
}

}  // namespace

bool CServiceController::ReadRecord(SC_HANDLE hService, CString& strBinaryPath, DWORD& dwStartType,
                                    CString* pstrAccount)
{
    std::vector<BYTE> buffer;
    if (!QueryConfig(hService, buffer)) return false;
    const auto* pConfig = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
    strBinaryPath = pConfig->lpBinaryPathName != nullptr ? pConfig->lpBinaryPathName : L"";
    dwStartType = pConfig->dwStartType;
    if (pstrAccount != nullptr) {
        *pstrAccount = pConfig->lpServiceStartName != nullptr ? pConfig->lpServiceStartName : L"";
    }
    return true;
}

bool CServiceController::RecordDiffers(SC_HANDLE hService, const ServiceSetup& setup)
{
    CString strRecorded;
    DWORD dwStartType = 0;
    CString strAccount;
    if (!ReadRecord(hService, strRecorded, dwStartType, &strAccount)) return true;
    // A service that still runs as LocalSystem moves to its own account.
    return strRecorded != ServiceBinaryPathFor(setup, true) || dwStartType != setup.dwStartType ||
           !IsServiceAccount(strAccount);
}

CString CServiceController::RecordedExecutable(SC_HANDLE hService)
{
    CString strBinaryPath;
    DWORD dwStartType = 0;
    if (!ReadRecord(hService, strBinaryPath, dwStartType)) return CString();
    // The record holds the 64-bit view; the program works with its own, and
    // translates once more where it writes the record or the firewall rule.
    return ProgramViewOfPath(ExecutableOfCommandLine(strBinaryPath));
}

CString CServiceController::ServiceExecutable(SC_HANDLE hService, const CString& strGiven)
{
    if (IsExistingFile(strGiven)) return strGiven;
    const CString strRecorded = RecordedExecutable(hService);
    if (!strRecorded.IsEmpty() && (strGiven.IsEmpty() || IsExistingFile(strRecorded))) return strRecorded;
    return strGiven;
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

// What the start-up asks the service manager; filled on a pool thread or
// on the GUI thread, read on the GUI thread once hDone is set.
struct CServiceController::DetectedService {
    ServiceInfo info;
    SERVICE_STATUS status = {};
    CHandle hDone{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

void CServiceController::QueryDetection(DetectedService& out)
{
    CServiceConnection connection;
    if (!connection.Open(TaskDetect)) {
        out.info.bBeingDeleted = connection.ServiceError() == ERROR_SERVICE_MARKED_FOR_DELETE;
        return;
    }
    // Not one to take over: it can neither be changed nor started, and goes
    // once the last handle to it is closed.
    if (IsMarkedForDeletion()) {
        out.info.bBeingDeleted = true;
        return;
    }
    // The status the service last reported; a service in a pending state is
    // shown as starting or stopping, and the watch settles it.
    IServiceControlManager& scm = ServiceControlManager();
    if (scm.QueryServiceStatus(connection.Service(), &out.status)) {
        out.info.dwState = out.status.dwCurrentState;
    } else if (::GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE) {
        out.info.bBeingDeleted = true;
        return;
    } else {
        out.info.dwState = SERVICE_STOPPED;
    }
    std::vector<BYTE> buffer;
    if (QueryConfig(connection.Service(), buffer)) {
        out.info.dwStartType = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data())->dwStartType;
    } else if (::GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE) {
        out.info.bBeingDeleted = true;
        return;
    }
    out.info.bExists = true;
}

void CServiceController::BeginDetect()
{
    if (m_pPendingDetection) return;
    auto pDetection = std::make_shared<DetectedService>();
    if (!pDetection->hDone) return;
    // The work holds the record, so it outlives a controller that goes first.
    const BOOL bQueued = RunOnPoolThread([pDetection] {
        QueryDetection(*pDetection);
        ::SetEvent(pDetection->hDone);
    });
    if (bQueued) m_pPendingDetection = pDetection;
}

bool CServiceController::DetectionPending() const
{
    return m_pPendingDetection && ::WaitForSingleObject(m_pPendingDetection->hDone.Get(), 0) == WAIT_TIMEOUT;
}

CServiceController::ServiceInfo CServiceController::Detect()
{
    std::shared_ptr<DetectedService> pDetection = std::move(m_pPendingDetection);
    if (pDetection) {
        // Begun well before; should the answer still be on its way, the
        // messages other threads send this one are answered meanwhile.
        const HANDLE hDone = pDetection->hDone.Get();
        while (::MsgWaitForMultipleObjectsEx(1, &hDone, INFINITE, QS_SENDMESSAGE, 0) != WAIT_OBJECT_0) {
            MSG msg;
            ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    } else {
        pDetection = std::make_shared<DetectedService>();
        QueryDetection(*pDetection);
    }
    const ServiceInfo info = pDetection->info;
    if (!info.bExists) return info;

    SERVICE_STATUS shown = pDetection->status;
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
        // Not one to take over: it is about to go, and a new one cannot be
        // made until it has.
        if (IsMarkedForDeletion()) {
            return CServerResult::SystemFailure(msg::kServiceBeingDeleted, ERROR_SERVICE_MARKED_FOR_DELETE);
        }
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
    ServiceSetup setup;
    setup.strExecutable = settings.strExecutable;
    setup.strRepositoryRoot = settings.strRepositoryRoot;
    setup.strPort = settings.strPort;
    setup.dwStartType = settings.dwStartType;
    result = CheckCommandLineLength(ServiceBinaryPathFor(setup, false), kMaxServiceCommandLine);
    if (result.IsFailed()) return result;
    // The user who asks gets the rights for daily use, even when another
    // administrator's credentials are typed at the prompt.
    CString strUserSid;
    CurrentUserSid(strUserSid);
    const ElevatedResult created =
        Administer([&] { return administration::CreateService(setup, strUserSid, SafetyPrompt()); },
                   elevated::CreateService(setup, strUserSid));
    if (!created.Succeeded()) return CServerResult::Failure(created.strReason, created.dwError);
    // The grant of the user's own rights cannot report back from an elevated
    // run; whether it took is seen here.
    CServiceConnection daily;
    if (!strUserSid.IsEmpty() && !daily.Open(TaskStart) && daily.ServiceError() == ERROR_ACCESS_DENIED) {
        CString strText;
        strText.Format(msg::kServiceCreatorRightsNotGranted, AfxFormatSystemError(ERROR_ACCESS_DENIED).GetString());
        return CServerResult::SuccessWithNote(strText);
    }
    return CServerResult::Success();
}

CServerResult CServiceController::Delete(bool& bExisted)
{
    bExisted = true;
    // Our own handles would keep a deleted service alive.
    StopWatching();
    const ElevatedResult deleted =
        Administer([] { return administration::DeleteService(); }, elevated::DeleteService());
    if (deleted.dwError == ERROR_SERVICE_DOES_NOT_EXIST) {
        bExisted = false;
        return CServerResult::Success();
    }
    if (!deleted.Succeeded()) {
        // Without the manager nothing is known of the service: the run mode stays.
        if (deleted.strReason == msg::kCannotOpenScm) bExisted = false;
        return CServerResult::Failure(deleted.strReason, deleted.dwError);
    }
    SetState(ServerStopped);
    return CServerResult::Success();
}

CServerResult CServiceController::SetStartType(DWORD dwStartType)
{
    const ElevatedResult changed = Administer([dwStartType] { return administration::SetServiceStartType(dwStartType); },
                                              elevated::SetStartType(dwStartType));
    if (!changed.Succeeded()) return CServerResult::Failure(changed.strReason, changed.dwError);
    return CServerResult::Success();
}
