// The Start and Stop buttons: the checks that ask the user, then the
// controller of the run mode in force. A start or stop that has to wait goes
// on without the dialog; its end arrives in ServerEvents.cpp.
#include "dialog/DepotwardenDlg.h"

#include "common/StartupTrace.h"
#include "dialog/Messages.h"
#include "resource.h"
#include "network/ListenPort.h"
#include "server/ServerCommandLine.h"
#include "server/ServerProbe.h"
#include "settings/Settings.h"

#include <memory>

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
    startup_trace::Mark("start: click taken");
    if (!UpdateData(TRUE)) return;
    if (m_strRepositoryRoot.IsEmpty()) {
        MessageBox(msg::kSelectRoot, nullptr, MB_OK);
        return;
    }
    // The root's repositories are looked for on a pool thread; the click
    // waits for them with its messages flowing (as under a box), so that the
    // start then goes on as a click's start always did. Meanwhile the dialog
    // counts as busy.
    auto pSurvey = std::make_shared<RootSurvey>();
    auto pbDone = std::make_shared<bool>(false);
    m_bStartSurveying = true;
    SurveyRoot(m_strRepositoryRoot, true, [pSurvey, pbDone](const RootSurvey& survey) {
        *pSurvey = survey;
        *pbDone = true;
    });
    AfxPumpMessagesUntil([pbDone] { return *pbDone; });
    m_bStartSurveying = false;
    if (m_bExitRequested) return;
    // The root was changed meanwhile: the start is for the one shown now.
    if (pSurvey->strRoot != m_strRepositoryRoot) {
        OnStart();
        return;
    }
    ContinueStart(*pSurvey);
}

void CDepotwardenDlg::ContinueStart(const RootSurvey& survey)
{
    if (m_bExitRequested) return;
    m_startSurvey = survey;
    if (!OfferRepositoryWhenNone(survey.list)) return;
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
    startup_trace::Mark("start: service controller called");
    CServerResult result = m_serviceServer.Start(settings);
    startup_trace::Mark("start: service controller returned");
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
