#include "log/ServerLogRotation.h"

#include <SystemError.h>

namespace {

// The file's size; FALSE when it does not exist (or is not a file).
BOOL FileSize(const CString& strPath, ULONGLONG& ullSize)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(strPath, GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return FALSE;
    ullSize = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return TRUE;
}

bool Exists(const CString& strPath)
{
    ULONGLONG ullSize = 0;
    return FileSize(strPath, ullSize) != FALSE;
}

CString FileName(const CString& strPath)
{
    return strPath.Mid(strPath.ReverseFind(L'\\') + 1);
}

CString Problem(LPCWSTR pszFormat, const CString& strFirst, const CString& strSecond, DWORD dwError)
{
    CString strText;
    strText.Format(pszFormat, strFirst.GetString(), strSecond.GetString(), AfxFormatSystemError(dwError).GetString());
    return strText;
}

CString Problem(LPCWSTR pszFormat, const CString& strPath, DWORD dwError)
{
    CString strText;
    strText.Format(pszFormat, strPath.GetString(), AfxFormatSystemError(dwError).GetString());
    return strText;
}

// Moves strFrom onto strTo, replacing it. A source that has vanished
// meanwhile counts as moved.
BOOL MoveReplacing(const CString& strFrom, const CString& strTo, CString& strProblem)
{
    if (::MoveFileExW(strFrom, strTo, MOVEFILE_REPLACE_EXISTING)) return TRUE;
    const DWORD dwError = ::GetLastError();
    if (dwError == ERROR_FILE_NOT_FOUND) return TRUE;
    strProblem = Problem(L"The server log %ls could not be renamed to %ls (%ls); the server appends to the "
                         L"current log.",
                         strFrom, FileName(strTo), dwError);
    return FALSE;
}

}  // namespace

CString KeptLogPath(const CString& strLogPath, int nGeneration)
{
    CString strNumber;
    strNumber.Format(L".%d", nGeneration);
    const int nDot = strLogPath.ReverseFind(L'.');
    if (nDot <= strLogPath.ReverseFind(L'\\')) return strLogPath + strNumber;
    return strLogPath.Left(nDot) + strNumber + strLogPath.Mid(nDot);
}

BOOL RotateServerLog(const CString& strLogPath, CString& strProblem, const LogRotationPolicy& policy)
{
    strProblem.Empty();
    const int nKept = policy.nKeptLogs < 0 ? 0 : policy.nKeptLogs;

    ULONGLONG ullCurrent = 0;
    if (FileSize(strLogPath, ullCurrent) && ullCurrent > 0) {
        if (nKept == 0) {
            const DWORD dwError = ::DeleteFileW(strLogPath) ? ERROR_SUCCESS : ::GetLastError();
            if (dwError != ERROR_SUCCESS && dwError != ERROR_FILE_NOT_FOUND) {
                strProblem = Problem(L"The server log %ls could not be deleted (%ls).", strLogPath, dwError);
                return FALSE;
            }
        } else {
            // Oldest first, each onto the next number, so that a failed move
            // leaves every younger log in place rather than overwrite one.
            BOOL bMoved = TRUE;
            for (int n = nKept - 1; n >= 1 && bMoved; --n) {
                const CString strFrom = KeptLogPath(strLogPath, n);
                if (Exists(strFrom)) bMoved = MoveReplacing(strFrom, KeptLogPath(strLogPath, n + 1), strProblem);
            }
            if (bMoved) MoveReplacing(strLogPath, KeptLogPath(strLogPath, 1), strProblem);
        }
    }

    // The size bound: the current log (when it stayed) and the kept ones.
    ULONGLONG ullTotal = 0;
    ULONGLONG ullSize = 0;
    if (FileSize(strLogPath, ullSize)) ullTotal += ullSize;
    for (int n = 1; n <= nKept; ++n)
        if (FileSize(KeptLogPath(strLogPath, n), ullSize)) ullTotal += ullSize;
    // The previous start's log always stays: it is the one people look at.
    for (int n = nKept; n >= 2 && ullTotal > policy.ullTotalBytes; --n) {
        const CString strKept = KeptLogPath(strLogPath, n);
        if (!FileSize(strKept, ullSize)) continue;
        if (!::DeleteFileW(strKept)) {
            const DWORD dwError = ::GetLastError();
            if (dwError == ERROR_FILE_NOT_FOUND) continue;
            if (strProblem.IsEmpty())
                strProblem = Problem(L"The old server log %ls could not be deleted (%ls).", strKept, dwError);
            break;
        }
        ullTotal -= ullSize;
    }
    return strProblem.IsEmpty();
}
