#include "server/ServerController.h"

#include "log/ServerLog.h"

DWORD CServerController::s_nAnswerTimeoutMs = 10000;

CServerController::CServerController(RunMode mode) : m_mode(mode) {}

CServerController::~CServerController() = default;

void CServerController::SetState(ServerState state)
{
    if (state == m_state) return;
    m_state = state;
    if (m_pEvents != nullptr) m_pEvents->OnServerStateChanged(m_mode);
}

void CServerController::FinishOperation(const CServerResult& result)
{
    if (m_nOperation == kNoOperation) return;
    const ServerOperation operation = static_cast<ServerOperation>(m_nOperation);
    m_nOperation = kNoOperation;
    if (m_pEvents != nullptr) m_pEvents->OnServerOperationFinished(m_mode, operation, result);
}

void CServerController::ReportUnexpectedStop(const CString& strDetails)
{
    if (m_pEvents != nullptr) m_pEvents->OnServerStoppedUnexpectedly(m_mode, strDetails);
}

CString CServerController::WithServerLog(const CString& strCommandLine, ServerLogScope scope)
{
    const ServerLogPreparation log = PrepareServerLog(scope, ServerLogPath(scope));
    m_strLogProblem = log.strProblem;
    if (!log.bUsable) {
        m_strLogPath.Empty();
        return strCommandLine;
    }
    m_strLogPath = log.strPath;
    return AppendLogFileOption(strCommandLine, log.strArgument);
}
