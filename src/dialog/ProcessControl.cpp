// The server as a hidden child process (the Normal run mode), and the port
// check that every server operation runs first.
#include "dialog/DepotwardenDlg.h"

#include "dialog/Messages.h"
#include "resource.h"
#include "server/ListenPort.h"
#include "server/ServerCommandLine.h"
#include "server/ServerProbe.h"
#include "settings/Settings.h"

namespace {
// How long a terminated server may take to end before its handles go.
constexpr DWORD kTerminateWaitMs = 5000;
// How long the port of an ended server may stay taken: a server whose
// listening socket lives in a helper process of its own lets go of it a
// little after its own end.
constexpr DWORD kPortReleaseWaitMs = 3000;
constexpr DWORD kPortPollMs = 50;
}  // namespace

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

// A quote in the root would end its argument early and let the rest of the
// text act as further server options.
BOOL CDepotwardenDlg::CheckRepositoryRootSafe()
{
    if (m_strRepositoryRoot.Find(L'"') < 0) return TRUE;
    MessageBox(msg::kRootHasQuote, msg::kError, MB_OK);
    return FALSE;
}

BOOL CDepotwardenDlg::StartServerProcess(CString strRepositoryRoot)
{
    CString strPort;
    if (!CheckListenPort(strPort)) {
        ApplyControlLayout(LayoutStartFailed);
        return FALSE;
    }
    if (strRepositoryRoot.Find(L'"') >= 0) {
        ApplyControlLayout(LayoutStartFailed);
        MessageBox(msg::kRootHasQuote, msg::kError, MB_OK);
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

    CString strOwner;
    if (!CheckPortFree(strPort, strOwner)) {
        ApplyControlLayout(LayoutStartFailed);
        CString strText;
        strText.Format(msg::kPortInUse, EffectiveListenPort(strPort), strOwner.GetString());
        MessageBox(strText, msg::kError, MB_OK);
        return FALSE;
    }

    CString strCommandLine = BuildProcessCommandLine(m_strServerPath, strRepositoryRoot, strPort);
    if (strCommandLine.GetLength() > kMaxProcessCommandLine) {
        ApplyControlLayout(LayoutStartFailed);
        CString strText;
        strText.Format(msg::kCommandLineTooLong, strCommandLine.GetLength(), kMaxProcessCommandLine);
        MessageBox(strText, msg::kError, MB_OK);
        return FALSE;
    }

    ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    DWORD dwError = 0;
    if (!m_processInfo.Start(strCommandLine, dwError)) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
        ApplyControlLayout(LayoutStartFailed);
        ShowServerState(RunModeNormal, FALSE);
        CString strText;
        strText.Format(msg::kProcessNotCreated, AfxFormatSystemError(dwError).GetString());
        MessageBox(strText, msg::kError, MB_OK);
        return FALSE;
    }
    m_strServerPort = strPort;

    // Running means answering: wait, bounded, for the greeting, or for the
    // server to end early (a taken port, an unusable root).
    CString strReason;
    BOOL bAnswered = WaitForServerAnswer(strPort, &m_processInfo, strReason);
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    if (!bAnswered) {
        EndServerProcess();
        ApplyControlLayout(LayoutStartFailed);
        ShowServerState(RunModeNormal, FALSE);
        MessageBox(strReason, msg::kError, MB_OK);
        return FALSE;
    }

    m_processInfo.WatchExit(m_hWnd, WM_SERVER_PROCESS_ENDED);
    ShowServerState(RunModeNormal, TRUE, strRepositoryRoot);
    return TRUE;
}

void CDepotwardenDlg::StopServerProcess()
{
    EndServerProcess();
    ShowServerState(RunModeNormal, FALSE);
}

// Terminates the child, waits for its end and releases its handles; then, if
// it was still running, waits until its port has no listener, so that a Start
// right after finds the port free.
void CDepotwardenDlg::EndServerProcess()
{
    if (!m_processInfo.IsStarted()) return;
    const BOOL bWasRunning = !m_processInfo.HasExited();
    m_processInfo.Terminate(kTerminateWaitMs);
    if (!bWasRunning) return;
    CString strOwner;
    const DWORD dwStart = ::GetTickCount();
    while (!CheckPortFree(m_strServerPort, strOwner) && ::GetTickCount() - dwStart < kPortReleaseWaitMs) {
        ::Sleep(kPortPollMs);
    }
}
