#include "app/DepotwardenApp.h"

#include <commctrl.h>

#include "BuildSettings.h"
#include "app/AdministrativeOperations.h"
#include "app/BackupCommand.h"
#include "app/SingleInstance.h"
#include "common/StartupTrace.h"
#include "dialog/DepotwardenDlg.h"
#include "elevation/ElevatedOperations.h"

const wchar_t CDepotwardenApp::kMutexName[] = L"Subversion Depotwarden";

BEGIN_MESSAGE_MAP(CDepotwardenApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CDepotwardenApp::CDepotwardenApp() : CWinApp(nullptr), m_nExitCode(0) {}

BOOL CDepotwardenApp::InitInstance()
{
    startup_trace::Mark("program entered");
    // An elevated run does its one operation and ends with its result: no
    // window, and never the guard, which the copy that asked for it holds.
    CAdministrativeOperations operations;
    DWORD dwExitCode = ERROR_SUCCESS;
    if (RunElevatedCommandLine(::GetCommandLineW(), operations, dwExitCode)) {
        m_nExitCode = static_cast<int>(dwExitCode);
        return FALSE;
    }

    // The scheduled backup runs beside a tray copy of the program, so it
    // ends before the guard as well.
    const BackupCommandLine backup = ParseBackupCommandLine(::GetCommandLineW());
    if (backup.kind != BackupCommandKind::None) {
        SetRegistryKey(DW_VENDOR_KEY);
        CSystemEventLog eventLog;
        m_nExitCode = RunBackupCommand(backup, eventLog);
        return FALSE;
    }

    // A second copy in this log-on ends silently; the first keeps the guard
    // open until the process ends.
    if (ClaimSingleInstance(kMutexName, m_hInstanceGuard) == InstanceClaim::AlreadyRunning) return FALSE;

    INITCOMMONCONTROLSEX icc = {};
    icc.dwSize = sizeof(icc);
    icc.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&icc);
    startup_trace::Mark("common controls ready");

    CWinApp::InitInstance();
    SetRegistryKey(DW_VENDOR_KEY);

    CDepotwardenDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    return FALSE;
}

int CDepotwardenApp::ExitInstance()
{
    CWinApp::ExitInstance();
    startup_trace::Flush();
    return m_nExitCode;
}
