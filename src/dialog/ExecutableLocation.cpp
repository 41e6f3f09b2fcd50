// Where the server executable is: the bare name found by the system's program
// search, or a file the user picked (remembered in the "svnserve" setting).
#include "dialog/DepotwardenDlg.h"

#include "server/ServerProbe.h"
#include "settings/Settings.h"

namespace {
constexpr wchar_t kServerFileName[] = L"svnserve.exe";
constexpr wchar_t kServerFilter[] = L"svnserve.exe (*.exe)|svnserve.exe|";
}  // namespace

BOOL CDepotwardenDlg::PickServerExecutable(LPCWSTR lpszMessage)
{
    AfxMessageBox(lpszMessage);
    CFileDialog dlg(TRUE, nullptr, kServerFileName, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kServerFilter);
    if (dlg.DoModal() != IDOK) return FALSE;
    CString strPath = dlg.GetPathName();
    AfxGetApp()->WriteProfileString(settings::kSection, settings::kServerPath, strPath);
    m_strServerPath = strPath;
    return TRUE;
}

void CDepotwardenDlg::LocateServerExecutable()
{
    if (ProbeServerExecutable(kServerFileName)) {
        m_strServerPath = kServerFileName;
    } else {
        m_strServerPath = AfxGetApp()->GetProfileString(settings::kSection, settings::kServerPath);
    }
}
