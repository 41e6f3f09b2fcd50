// The server as the Windows service "svnserve" (the Service run mode): its
// start, with the configuration brought in line with the dialog first, and
// its stop.
#include "dialog/DepotwardenDlg.h"

#include "dialog/Messages.h"
#include "resource.h"
#include "server/ListenPort.h"
#include "server/ServerCommandLine.h"
#include "server/ServiceControlManager.h"
#include "settings/Settings.h"

namespace {
// Pause between two status queries while a service is still stopping.
constexpr DWORD kServicePollMs = 50;
// How long the port of a service that has just stopped may stay taken.
constexpr DWORD kPortReleaseWaitMs = 3000;
// How long a service whose start failed is asked again to stop while it is
// still starting and cannot take the request yet.
constexpr DWORD kFailedStartStopWaitMs = 10000;
constexpr DWORD kStopRetryMs = 100;

// Asks a service whose start failed to stop, so that it does not go on to
// run unasked. One that is still starting refuses the request for now; it is
// asked again, with short pauses and for a bounded time, until it takes the
// request or has stopped by itself.
void StopFailedService(IServiceControlManager& scm, SC_HANDLE hService)
{
    const DWORD dwStart = ::GetTickCount();
    for (;;) {
        SERVICE_STATUS status = {};
        if (scm.ControlService(hService, SERVICE_CONTROL_STOP, &status)) return;
        const DWORD dwError = ::GetLastError();
        if (dwError != ERROR_SERVICE_CANNOT_ACCEPT_CTRL && dwError != ERROR_INVALID_SERVICE_CONTROL) return;
        if (::GetTickCount() - dwStart >= kFailedStartStopWaitMs) return;
        ::Sleep(kStopRetryMs);
    }
}
}  // namespace

BOOL CDepotwardenDlg::StartServerService()
{
    CString strPort;
    if (!CheckListenPort(strPort)) return FALSE;
    if (!CheckRepositoryRootSafe()) return FALSE;

    IServiceControlManager& scm = ServiceControlManager();
    CServiceHandle hSCManager(scm.OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!hSCManager) {
        MessageBox(msg::kCannotOpenScm, msg::kError, MB_OK);
        return FALSE;
    }

    DWORD dwStartType = IsDlgButtonChecked(IDC_AUTORUN) ? SERVICE_AUTO_START : SERVICE_DEMAND_START;
    CString strServerPath = AfxGetApp()->GetProfileString(settings::kSection, settings::kServerPath);
    CString strBinaryPath = BuildServiceCommandLine(strServerPath, m_strRepositoryRoot, strPort);
    if (strBinaryPath.GetLength() > kMaxServiceCommandLine) {
        CString strText;
        strText.Format(msg::kCommandLineTooLong, strBinaryPath.GetLength(), kMaxServiceCommandLine);
        MessageBox(strText, msg::kError, MB_OK);
        return FALSE;
    }

    CServiceHandle hService(scm.OpenService(hSCManager, kServiceName, SERVICE_ALL_ACCESS));
    if (!hService) {
        // Gone behind our back, or not to be opened: say why.
        const DWORD dwError = ::GetLastError();
        MessageBox(CString(msg::kServiceStartFailed) + L"\r\n\r\n" + AfxFormatSystemError(dwError), msg::kError,
                   MB_OK);
        return FALSE;
    }
    // The dependency list is given again although it does not change: some
    // service managers (Wine's) drop it when the argument is null.
    scm.ChangeServiceConfig(hService, SERVICE_WIN32_OWN_PROCESS, dwStartType, SERVICE_ERROR_IGNORE,
                            strBinaryPath, nullptr, nullptr, kServiceDependencies, nullptr, nullptr, nullptr);

    // A service still stopping (a Stop just before) is let finish, and its
    // port let go, before it is started again.
    ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    SERVICE_STATUS status = {};
    BOOL bQueried = scm.QueryServiceStatus(hService, &status);
    CString strOwner;
    if (bQueried && status.dwCurrentState == SERVICE_STOP_PENDING) {
        DWORD dwStart = ::GetTickCount();
        while (bQueried && status.dwCurrentState == SERVICE_STOP_PENDING &&
               ::GetTickCount() - dwStart < s_nServerAnswerTimeout) {
            ::Sleep(kServicePollMs);
            bQueried = scm.QueryServiceStatus(hService, &status);
        }
        dwStart = ::GetTickCount();
        while (bQueried && status.dwCurrentState == SERVICE_STOPPED && !CheckPortFree(strPort, strOwner) &&
               ::GetTickCount() - dwStart < kPortReleaseWaitMs) {
            ::Sleep(kServicePollMs);
        }
    }

    // A port held by another program is refused before the service starts;
    // a service that already runs holds the port itself.
    const bool bAlreadyRunning = bQueried && status.dwCurrentState == SERVICE_RUNNING;
    if (!bAlreadyRunning && !CheckPortFree(strPort, strOwner)) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
        CString strText;
        strText.Format(msg::kPortInUse, EffectiveListenPort(strPort), strOwner.GetString());
        MessageBox(strText, msg::kError, MB_OK);
        return FALSE;
    }

    m_bServiceStopRequested = false;
    scm.StartService(hService, 0, nullptr);
    CString strReason;
    BOOL bAnswered = WaitForServiceAnswer(hService, strPort, strReason);
    if (!bAnswered) {
        // A service left starting or running without answering would hold the
        // port: have it stop, and say why the start failed.
        m_bServiceStopRequested = true;
        StopFailedService(scm, hService);
        ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
        MessageBox(strReason, msg::kError, MB_OK);
        return FALSE;
    }
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));

    ShowServerState(RunModeService, TRUE, m_strRepositoryRoot);
    m_bServiceShownRunning = true;
    hService.Close();
    hSCManager.Close();
    WatchService();
    return TRUE;
}

BOOL CDepotwardenDlg::StopServerService()
{
    IServiceControlManager& scm = ServiceControlManager();
    CServiceHandle hSCManager(scm.OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!hSCManager) {
        MessageBox(msg::kCannotOpenScm, msg::kError, MB_OK);
        return FALSE;
    }
    CServiceHandle hService(scm.OpenService(hSCManager, kServiceName, GENERIC_EXECUTE));
    m_bServiceStopRequested = true;
    SERVICE_STATUS status = {};
    scm.ControlService(hService, SERVICE_CONTROL_STOP, &status);
    ShowServerState(RunModeService, FALSE);
    m_bServiceShownRunning = false;
    return TRUE;
}
