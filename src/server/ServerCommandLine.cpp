#include "ServerCommandLine.h"

namespace {

// The executable, a mode with the root option and the root, then the port
// option when a port text is given: the part both command lines share.
CString BuildServerCommandLine(const CString& strServerPath, LPCWSTR pszModeAndRootOption,
                               const CString& strRepositoryRoot, const CString& strPort)
{
    CString strCommandLine = QuoteCommandLineArgument(strServerPath);
    strCommandLine += pszModeAndRootOption;
    strCommandLine += QuoteCommandLineArgument(strRepositoryRoot);
    if (!strPort.IsEmpty()) {
        strCommandLine += L" --listen-port ";
        strCommandLine += strPort;
    }
    return strCommandLine;
}

}  // namespace

CString BuildProcessCommandLine(const CString& strServerPath, const CString& strRepositoryRoot,
                                const CString& strPort)
{
    return BuildServerCommandLine(strServerPath, L" -d -r ", strRepositoryRoot, strPort) +
           L" --listen-host 0.0.0.0";
}

CString BuildServiceCommandLine(const CString& strServerPath, const CString& strRepositoryRoot,
                                const CString& strPort)
{
    return BuildServerCommandLine(strServerPath, L" --service --root ", strRepositoryRoot, strPort);
}
