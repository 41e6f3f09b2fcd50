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
    // The controller may report the end before Stop returns.
    m_serverControlDone = std::move(done);
    const CServerResult result = Server().Stop();
    if (result.IsPending()) return;
    if (result.Succeeded()) {
        PresentServerState();
        UpdateData(FALSE);
    }
    TakeServerControlDone()(result);
}

void CDepotwardenDlg::StartServer(Done done)
{
    if (IsBusy() || m_serverControlDone) {
        done(CServerResult::Failure(msg::kServerBusy));
        return;
    }
    m_serverControlDone = std::move(done);
    // A refusal of the start's own checks was told in their boxes already.
    const BOOL bStarted =
        m_runMode == RunModeService ? StartServerService() : StartServerProcess(m_strRepositoryRoot);
    // Still on its way: its end hands the result on. Ended already: here.
    if (bStarted && Server().IsBusy()) return;
    const Done pending = TakeServerControlDone();
    if (pending) pending(bStarted ? CServerResult::Success() : CServerResult::Failure(CString()));
}

IServerControl::Done CDepotwardenDlg::TakeServerControlDone()
{
    Done done;
    done.swap(m_serverControlDone);
    if (!done) done = [](const CServerResult&) {};
    return done;
}
