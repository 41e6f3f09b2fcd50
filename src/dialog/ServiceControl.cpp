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
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    if (!bAnswered) {
        // A service left starting or running without answering would hold the
        // port: ask it to stop, and say why the start failed.
        SERVICE_STATUS stopStatus = {};
        m_bServiceStopRequested = true;
        scm.ControlService(hService, SERVICE_CONTROL_STOP, &stopStatus);
        MessageBox(strReason, msg::kError, MB_OK);
        return FALSE;
    }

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
