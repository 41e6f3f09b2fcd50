#include "backup/CopyState.h"

#include <cstdint>

#include "backup/BackupFolders.h"

namespace {

// The sum of one digest per file, so that the order in which the file system
// lists a folder does not matter.
struct Digest {
    uint64_t nSum = 0;
    uint64_t nFiles = 0;
    bool bComplete = true;
};

uint64_t Fnv1a(uint64_t nHash, const void* pData, size_t nSize)
{
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    for (size_t i = 0; i < nSize; ++i) {
        nHash ^= p[i];
        nHash *= 0x100000001b3ULL;
    }
    return nHash;
}

// A file's own digest: its path below the folder, size, last write time and
// attributes, spread over all 64 bits before they are summed.
uint64_t FileDigest(const CString& strRelative, const WIN32_FIND_DATAW& data)
{
    uint64_t n = 0xcbf29ce484222325ULL;
    n = Fnv1a(n, strRelative.GetString(), static_cast<size_t>(strRelative.GetLength()) * sizeof(wchar_t));
    const DWORD marks[] = {data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime.dwHighDateTime,
                           data.ftLastWriteTime.dwLowDateTime, data.dwFileAttributes};
    n = Fnv1a(n, marks, sizeof(marks));
    n ^= n >> 33;
    n *= 0xff51afd7ed558ccdULL;
    n ^= n >> 33;
    return n;
}

// Adds every file below strFolder\strRelative. A link is taken as an entry
// of its own and never followed.
void AddFolder(const CString& strFolder, const CString& strRelative, Digest& digest)
{
    const CString strPath = strRelative.IsEmpty() ? strFolder : JoinPath(strFolder, strRelative);
    WIN32_FIND_DATAW data;
    HANDLE hFind = ::FindFirstFileW(JoinPath(strPath, L"*"), &data);
    if (hFind == INVALID_HANDLE_VALUE) {
        digest.bComplete = false;
        return;
    }
    do {
        const CString strName(data.cFileName);
        if (strName == L"." || strName == L"..") continue;
        const CString strEntry = strRelative.IsEmpty() ? strName : JoinPath(strRelative, strName);
        const DWORD dwAttributes = data.dwFileAttributes;
        if ((dwAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            AddFolder(strFolder, strEntry, digest);
            continue;
        }
        digest.nSum += FileDigest(strEntry, data);
        ++digest.nFiles;
    } while (::FindNextFileW(hFind, &data));
    if (::GetLastError() != ERROR_NO_MORE_FILES) digest.bComplete = false;
    ::FindClose(hFind);
}

CString DigestText(const Digest& digest)
{
    if (!digest.bComplete || digest.nFiles == 0) return CString();
    CString strText;
    strText.Format(L"%08lx%08lx.%lu", static_cast<unsigned long>(digest.nSum >> 32),
                   static_cast<unsigned long>(digest.nSum & 0xffffffffUL), static_cast<unsigned long>(digest.nFiles));
    return strText;
}

}  // namespace

CString RepositoryState(const CString& strRepository)
{
    Digest digest;
    AddFolder(strRepository, CString(), digest);
    return DigestText(digest);
}

CString CopyState(const CString& strCopy)
{
    return RepositoryState(strCopy);
}

CString CopyRecordOf(long nYoungest, const CString& strRepositoryState, const CString& strCopyState)
{
    if (nYoungest < 0 || strRepositoryState.IsEmpty() || strCopyState.IsEmpty()) return CString();
    CString strRecord;
    strRecord.Format(L"%ld %s %s", nYoungest, strRepositoryState.GetString(), strCopyState.GetString());
    return strRecord;
}
