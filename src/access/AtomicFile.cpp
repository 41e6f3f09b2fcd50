/*
 * Reads small files whole and replaces them by renaming a finished copy over them.
 * WriteFileAtomically first keeps the earlier file if asked, then fills, flushes and closes a
 * temporary file and hands both names to g_pReplace, which is the real move unless SetFileReplace
 * has put another object there. Errors travel back as Win32 codes from the step that failed.
 */
#include "access/AtomicFile.h"

#include <algorithm>

#include <Handle.h>
#include <SystemError.h>

namespace {

class CMoveFileReplace : public IFileReplace {
public:
    DWORD Replace(const CString& strTemporary, const CString& strTarget) override
    {
        // WRITE_THROUGH: the call returns once the rename is on the disk.
        if (::MoveFileExW(strTemporary, strTarget, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return ERROR_SUCCESS;
        return ::GetLastError();
    }
};

CMoveFileReplace g_moveFile;
IFileReplace* g_pReplace = &g_moveFile;

DWORD WriteWhole(HANDLE hFile, const std::string& text)
{
    size_t nDone = 0;
    while (nDone < text.size()) {
        DWORD dwWritten = 0;
        const DWORD dwChunk = static_cast<DWORD>(std::min<size_t>(text.size() - nDone, 1 << 20));
        if (!::WriteFile(hFile, text.data() + nDone, dwChunk, &dwWritten, nullptr)) return ::GetLastError();
        // A write that succeeds but takes no bytes would otherwise repeat this loop forever.
        if (dwWritten == 0) return ERROR_WRITE_FAULT;
        nDone += dwWritten;
    }
    return ::FlushFileBuffers(hFile) ? ERROR_SUCCESS : ::GetLastError();
}

}  // namespace

DWORD ReadFileSnapshot(const CString& strPath, FileSnapshot& snapshot)
{
    snapshot = FileSnapshot();
    // Delete sharing lets another program rename over the file while it is being read.
    CHandle hFile(::CreateFileW(strPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!hFile) {
        const DWORD dwError = ::GetLastError();
        return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND ? ERROR_SUCCESS : dwError;
    }
    char buffer[8192];
    for (;;) {
        DWORD dwRead = 0;
        if (!::ReadFile(hFile, buffer, sizeof buffer, &dwRead, nullptr)) return ::GetLastError();
        if (dwRead == 0) break;
        snapshot.text.append(buffer, dwRead);
    }
    // Set only after the last byte: when a read fails, text may hold a part while bExists is still
    // false, so callers must check the returned code first.
    snapshot.bExists = true;
    return ERROR_SUCCESS;
}

CString BackupPathOf(const CString& strPath)
{
    return strPath + L".before-depotwarden";
}

DWORD WriteFileAtomically(const CString& strPath, const std::string& text, PSECURITY_DESCRIPTOR pDescriptor,
                          bool bKeepPrevious)
{
    if (bKeepPrevious && ::GetFileAttributesW(strPath) != INVALID_FILE_ATTRIBUTES &&
        ::GetFileAttributesW(BackupPathOf(strPath)) == INVALID_FILE_ATTRIBUTES) {
        // TRUE makes the copy fail if a backup has appeared since the check, rather than overwrite
        // it. A failed copy ends the call before the temporary file is made.
        if (!::CopyFileW(strPath, BackupPathOf(strPath), TRUE)) return ::GetLastError();
    }

    CString strTemporary;
    strTemporary.Format(L"%ls.%lu-%lu.new", strPath.GetString(), ::GetCurrentProcessId(), ::GetTickCount());
    SECURITY_ATTRIBUTES sa = {sizeof sa, pDescriptor, FALSE};
    DWORD dwError;
    {
        CHandle hFile(::CreateFileW(strTemporary, GENERIC_WRITE, 0, pDescriptor ? &sa : nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!hFile) return ::GetLastError();
        dwError = WriteWhole(hFile, text);
    }
    // The block above has closed the handle by now. It was opened without sharing, so the rename
    // would fail while it was open.
    if (dwError == ERROR_SUCCESS) dwError = g_pReplace->Replace(strTemporary, strPath);
    if (dwError != ERROR_SUCCESS) ::DeleteFileW(strTemporary);
    return dwError;
}

CString DescribeFileError(const CString& strPath, DWORD dwError, bool bWriting)
{
    CString strText;
    if (bWriting)
        strText.Format(L"%ls could not be written: %ls The file was left as it was.", strPath.GetString(),
                       AfxFormatSystemError(dwError).GetString());
    else
        strText.Format(L"%ls could not be read: %ls", strPath.GetString(), AfxFormatSystemError(dwError).GetString());
    return strText;
}

void SetFileReplace(IFileReplace* pReplace)
{
    // The object is not owned: it must live until another one or null is set.
    g_pReplace = pReplace ? pReplace : &g_moveFile;
}
