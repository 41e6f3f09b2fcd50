#include "app/DepotwardenApp.h"

#include <commctrl.h>

#include "BuildSettings.h"
#include "dialog/DepotwardenDlg.h"

const wchar_t CDepotwardenApp::kMutexName[] = L"Subversion Depotwarden";

BEGIN_MESSAGE_MAP(CDepotwardenApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CDepotwardenApp::CDepotwardenApp() : CWinApp(nullptr) {}

BOOL CDepotwardenApp::InitInstance()
{
    // The mutex handle stays open until the process ends: that open handle
    // keeps the name alive for the next start in this log-on.
    HANDLE hMutex = ::CreateMutexW(nullptr, TRUE, kMutexName);
    bool bSecondInstance = ::GetLastError() == ERROR_ALREADY_EXISTS;
    if (hMutex != nullptr) ::ReleaseMutex(hMutex);
    if (bSecondInstance) return FALSE;

    INITCOMMONCONTROLSEX icc = {};
    icc.dwSize = sizeof(icc);
    icc.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&icc);

    CWinApp::InitInstance();
    SetRegistryKey(DW_VENDOR_KEY);

    CDepotwardenDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    return FALSE;
}
