// A new repository in the root, made with the svnadmin.exe that comes with
// the server: offered by Start when the root holds none yet, and on demand
// from the tray menu. The tool runs without the dialog waiting for it; while
// it runs the dialog shows the busy layout, and Start, Stop and the run-mode
// buttons do nothing.
#include "dialog/DepotwardenDlg.h"

#include "dialog/Messages.h"
#include "dialog/NewRepositoryDlg.h"
#include "resource.h"
#include "repository/ClientAddress.h"
#include "repository/RepositoryList.h"
#include "access/RootAccess.h"

BOOL CDepotwardenDlg::OfferRepositoryWhenNone(const RepositoryList& list)
{
    // A missing root, or one that is no folder, is left to the start to
    // report as before; a root that is itself a repository is served as one,
    // and one with repositories at any depth serves those. A search cut
    // short by its bounds may have missed some: nothing is offered then.
    if (!list.IsEmpty() || list.bIncomplete) return TRUE;
    const DWORD dwAttributes = ::GetFileAttributesW(m_strRepositoryRoot);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) return TRUE;
    const CString strAdmin = FindRepositoryAdmin(m_strServerPath);
    if (strAdmin.IsEmpty()) return TRUE;

    CString strText;
    strText.Format(msg::kNoRepositoryInRoot, m_strRepositoryRoot.GetString());
    // No: the server serves the empty root, as it always did.
    if (MessageBox(strText, nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES) return TRUE;
    CreateRepository(strAdmin, true);
    return FALSE;
}

// The repository goes into the root the field names, whether the server runs
// or not (a running server serves it at once). A root that does not exist
// yet is made with it.
void CDepotwardenDlg::OnTrayNewRepository()
{
    // The tray menu works while a box of the dialog waits for an answer (the
    // dialog is disabled then): one question at a time.
    if (m_bExitRequested || m_repositoryCreation.IsRunning() || !::IsWindowEnabled(m_hWnd)) return;
    UpdateData(TRUE);
    if (m_strRepositoryRoot.IsEmpty()) {
        MessageBox(msg::kSelectRoot, nullptr, MB_OK);
        return;
    }
    const CString strAdmin = FindRepositoryAdmin(m_strServerPath);
    if (strAdmin.IsEmpty()) {
        MessageBox(msg::kAdminNotFound, nullptr, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CreateRepository(strAdmin, false);
}

void CDepotwardenDlg::CreateRepository(const CString& strAdmin, bool bThenStart)
{
    CNewRepositoryDlg dlg(m_strRepositoryRoot, this);
    // An Exit chosen from the tray meanwhile wins.
    if (dlg.DoModal() != IDOK || m_bExitRequested) return;
    const CServerResult result = m_repositoryCreation.Start(
        strAdmin, m_strRepositoryRoot, dlg.Name(),
        [this, bThenStart](const CServerResult& outcome) { OnRepositoryCreationEnded(outcome, bThenStart); });
    if (result.IsFailed()) {
        MessageBox(result.Reason(), msg::kError, MB_OK);
        return;
    }
    ApplyControlLayout(LayoutBusy);
}

void CDepotwardenDlg::OnRepositoryCreationEnded(const CServerResult& result, bool bThenStart)
{
    if (m_bExitRequested) return;
    PresentServerState();
    if (result.IsFailed()) {
        MessageBox(result.Reason(), msg::kError, MB_OK);
        return;
    }
    // A root whose users are set up gives the new repository the same
    // access; a failure is told, and the repository stays as made.
    const CString& strMade = m_repositoryCreation.RepositoryPath();
    CString strProblem;
    if (!GiveRootAccess(strMade.Left(strMade.ReverseFind(L'\\')), strMade, strProblem))
        MessageBox(strProblem, msg::kError, MB_OK | MB_ICONEXCLAMATION);
    // The Start that offered the repository goes on, with every check of a
    // Start (the root now holds a repository, so nothing is offered again).
    if (bThenStart) {
        OnStart();
        return;
    }
    const CString& strPath = m_repositoryCreation.RepositoryPath();
    CString strText;
    strText.Format(msg::kRepositoryCreated, strPath.GetString());
    CString strPort;
    GetDlgItemText(IDC_PORT, strPort);
    const int nSeparator = strPath.ReverseFind(L'\\');
    const CString strAddress =
        BuildClientAddress(ComputerNetworkName(), strPort, {strPath.Mid(nSeparator + 1)});
    if (!strAddress.IsEmpty()) {
        CString strReach;
        strReach.Format(msg::kRepositoryAddress, strAddress.GetString());
        strText += strReach;
    }
    MessageBox(strText, nullptr, MB_OK | MB_ICONINFORMATION);
}
