#include "common/UnlinkedFile.h"

DWORD OpenUnlinked(const CString& strPath, DWORD dwAccess, DWORD dwShare, CHandle& handle, DWORD& dwAttributes,
                   DWORD* pnLinks)
{
    dwAttributes = 0;
    handle.Attach(::CreateFileW(strPath, dwAccess, dwShare, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return ::GetLastError();
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!::GetFileInformationByHandle(handle.Get(), &info)) {
        const DWORD dwError = ::GetLastError();
        handle.Close();
        return dwError;
    }
    dwAttributes = info.dwFileAttributes;
    if (pnLinks) *pnLinks = info.nNumberOfLinks;
    const DWORD dwByName = ::GetFileAttributesW(strPath);
    if (dwByName != INVALID_FILE_ATTRIBUTES && (dwByName & FILE_ATTRIBUTE_REPARSE_POINT))
        dwAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return ERROR_SUCCESS;
}
