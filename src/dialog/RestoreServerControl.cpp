// The server stopped and started for the backups dialog's restore, through
// the paths of the Stop and Start buttons in the run mode in force. An
// operation that has to wait ends in OnServerOperationFinished, which hands
// its result to the waiting done.
#include "dialog/DepotwardenDlg.h"

#include "dialog/Messages.h"

bool CDepotwardenDlg::IsServerRunning() const
{
    const ServerState state = Server().State();
    return state == ServerRunning || state == ServerStarting || state == ServerPaused;
}

void CDepotwardenDlg::StopServer(Done done)
{
    if (IsBusy() || m_serverControlDone) {
        done(CServerResult::Failure(msg::kServerBusy));
        return;
    }
    const CServerResult result = Server().Stop();
    if (result.IsPending()) {
        m_serverControlDone = std::move(done);
        return;
    }
    if (result.Succeeded()) {
        PresentServerState();
        UpdateData(FALSE);
    }
    done(result);
}

void CDepotwardenDlg::StartServer(Done done)
{
    if (IsBusy() || m_serverControlDone) {
        done(CServerResult::Failure(msg::kServerBusy));
        return;
    }
    // A refusal of the start's own checks was told in their boxes already.
    const BOOL bStarted =
        m_runMode == RunModeService ? StartServerService() : StartServerProcess(m_strRepositoryRoot);
    if (!bStarted) {
        done(CServerResult::Failure(CString()));
        return;
    }
    if (Server().IsBusy()) {
        m_serverControlDone = std::move(done);
        return;
    }
    done(CServerResult::Success());
}
