#include "log/ServerLog.h"

#include "log/ServerLogRotation.h"

ServerLogPreparation PrepareServerLog(ServerLogScope scope, const CString& strLogPath)
{
    ServerLogPreparation result;
    result.strPath = strLogPath;
    if (strLogPath.IsEmpty()) {
        result.strProblem = L"Windows names no folder for the server log. The server runs without a log.";
        return result;
    }
    if (!PrepareServerLogFolder(scope, strLogPath, result.strProblem)) return result;
    if (!ServerArgumentPath(strLogPath, result.strArgument)) {
        result.strProblem.Format(L"The server cannot be given the path of its log, %ls. The server runs without a log.",
                                 strLogPath.GetString());
        return result;
    }
    RotateServerLog(strLogPath, result.strProblem);
    result.bUsable = TRUE;
    return result;
}

CString AppendLogFileOption(const CString& strCommandLine, const CString& strLogPath)
{
    return strCommandLine + L" --log-file " + QuoteCommandLineArgument(strLogPath);
}
