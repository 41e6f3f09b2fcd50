#include "ServerProbe.h"

#include <vector>

BOOL ProbeServerExecutable(const CString& strPath)
{
    // No name at all names no executable (the system would report a bad
    // format for the empty command rather than a missing file).
    if (strPath.IsEmpty()) return FALSE;

    // The path alone, quoted, so the program starts without arguments.
    const CString strCommandLine = L"\"" + strPath + L"\"";

    // WinExec takes the thread's ANSI code page; characters it cannot hold
    // become its default character.
    const int nBytes = ::WideCharToMultiByte(CP_THREAD_ACP, 0, strCommandLine, -1, nullptr, 0,
                                             nullptr, nullptr);
    // A text the conversion refuses says nothing about the file; the probe
    // then counts it as present, like every result other than "not found".
    if (nBytes <= 0) return TRUE;
    std::vector<char> commandLine(static_cast<size_t>(nBytes));
    ::WideCharToMultiByte(CP_THREAD_ACP, 0, strCommandLine, -1, commandLine.data(), nBytes,
                          nullptr, nullptr);

    // Only "file not found" counts as absent; any other result, a path not
    // found, a bad format or no resources included, counts as present.
    const UINT nResult = ::WinExec(commandLine.data(), SW_HIDE);
    return nResult == ERROR_FILE_NOT_FOUND ? FALSE : TRUE;
}
