// The Start and Stop buttons: the checks that ask the user, then the
// controller of the run mode in force. A start or stop that has to wait goes
// on without the dialog; its end arrives in ServerEvents.cpp.
#include "dialog/DepotwardenDlg.h"

#include "dialog/Messages.h"
#include "resource.h"
#include "network/ListenPort.h"
#include "server/ServerCommandLine.h"
#include "server/ServerProbe.h"
#include "settings/Settings.h"

BOOL CDepotwardenDlg::CheckListenPort(CString& strPort)
{
    GetDlgItemText(IDC_PORT, strPort);
    if (!IsValidListenPort(strPort)) {
        MessageBox(msg::kPortRange, msg::kError, MB_OK);
        SetDlgItemText(IDC_PORT, L"");
        return FALSE;
    }
    AfxGetApp()->WriteProfileString(settings::kSection, settings::kListenPort, strPort);
    return TRUE;
}

void CDepotwardenDlg::OnStart()
{
    // A second click while the first start or stop is on its way does nothing.
    if (IsBusy()) return;
    if (!UpdateData(TRUE)) return;
    if (m_strRepositoryRoot.IsEmpty()) {
        MessageBox(msg::kSelectRoot, nullptr, MB_OK);
        return;
    }
    if (!OfferRepositoryWhenNone()) return;
    if (m_runMode == RunModeService) {
        StartServerService();
    } else {
        StartServerProcess(m_strRepositoryRoot);
    }
}

BOOL CDepotwardenDlg::StartServerProcess(const CString& strRepositoryRoot)
{
    CString strPort;
    if (!CheckListenPort(strPort)) {
        ApplyControlLayout(LayoutStartFailed);
        return FALSE;
    }
    CServerResult result = CheckRepositoryRoot(strRepositoryRoot);
    if (result.IsFailed()) {
        ApplyControlLayout(LayoutStartFailed);
        MessageBox(result.Reason(), msg::kError, MB_OK);
        return FALSE;
    }

    if (!ProbeServerExecutable(m_strServerPath)) {
        if (!PickServerExecutable(msg::kServerNotFound)) {
            ApplyControlLayout(LayoutStartFailed);
            MessageBox(msg::kServerNotFound, msg::kError, MB_OK);
            return FALSE;
        }
    }
    if (!ProbeServerExecutable(m_strServerPath)) {
        ApplyControlLayout(LayoutStartFailed);
        MessageBox(msg::kServerNotFound, msg::kError1, MB_OK);
        return FALSE;
    }

    ServerSettings settings;
    settings.strExecutable = m_strServerPath;
    settings.strRepositoryRoot = strRepositoryRoot;
    settings.strPort = strPort;
    result = m_processServer.Start(settings);
    if (result.IsFailed()) {
        ApplyControlLayout(LayoutStartFailed);
        ReportStartFailure(RunModeNormal, result);
        return FALSE;
    }
    if (result.Succeeded()) OnStartSucceeded();
    return TRUE;
}

BOOL CDepotwardenDlg::StartServerService()
{
    CString strPort;
    if (!CheckListenPort(strPort)) {
        MessageBox(msg::kCannotStartService, nullptr, MB_OK);
        return FALSE;
    }
    ServerSettings settings;
    // The service runs the picked file; without one, the controller keeps
    // the one the service's record names.
    settings.strExecutable = AfxGetApp()->GetProfileString(settings::kSection, settings::kServerPath);
    settings.strRepositoryRoot = m_strRepositoryRoot;
    settings.strPort = strPort;
    settings.dwStartType = IsDlgButtonChecked(IDC_AUTORUN) ? SERVICE_AUTO_START : SERVICE_DEMAND_START;
    CServerResult result = m_serviceServer.Start(settings);
    if (result.IsFailed()) {
        ReportStartFailure(RunModeService, result);
        return FALSE;
    }
    if (result.Succeeded()) OnStartSucceeded();
    return TRUE;
}

// The root of a server that runs is remembered.
void CDepotwardenDlg::OnStartSucceeded()
{
    AfxGetApp()->WriteProfileString(settings::kSection, settings::kRepositoryPath, m_strRepositoryRoot);
    PresentServerState();
    UpdateData(FALSE);
    TellAboutTheStartedServer();
}

// Every failed start is told here: the reason, and in the Service run mode
// that the service did not start.
void CDepotwardenDlg::ReportStartFailure(RunMode mode, const CServerResult& result)
{
    // No reason: the user answered No to a warning, and knows.
    if (!result.Reason().IsEmpty()) MessageBox(result.Reason(), msg::kError, MB_OK);
    if (mode == RunModeService) MessageBox(msg::kCannotStartService, nullptr, MB_OK);
}

void CDepotwardenDlg::ReportStopFailure(RunMode mode, const CServerResult& result)
{
    MessageBox(result.Reason(), msg::kError, MB_OK);
    if (mode == RunModeService) MessageBox(msg::kCannotStopService, nullptr, MB_OK);
}

void CDepotwardenDlg::OnStop()
{
    if (IsBusy()) return;
    if (!UpdateData(TRUE)) return;
    CServerResult result = Server().Stop();
    if (result.IsFailed()) {
        ReportStopFailure(m_runMode, result);
        return;
    }
    if (result.Succeeded()) {
        PresentServerState();
        UpdateData(FALSE);
    }
}
