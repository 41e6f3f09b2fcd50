#include "repository/RepositoryList.h"

#include <algorithm>

namespace {

CString Joined(const CString& strFolder, LPCWSTR pszName)
{
    CString strPath = strFolder;
    if (!strPath.IsEmpty() && strPath[strPath.GetLength() - 1] != L'\\' && strPath[strPath.GetLength() - 1] != L'/')
        strPath += L'\\';
    return strPath + pszName;
}

}  // namespace

BOOL IsRepositoryFolder(const CString& strFolder)
{
    // A link to a folder counts as the folder: svnserve follows it too.
    const DWORD dwFormat = ::GetFileAttributesW(Joined(strFolder, L"format"));
    const DWORD dwDb = ::GetFileAttributesW(Joined(strFolder, L"db"));
    return dwFormat != INVALID_FILE_ATTRIBUTES && !(dwFormat & FILE_ATTRIBUTE_DIRECTORY) &&
           dwDb != INVALID_FILE_ATTRIBUTES && (dwDb & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<CString> FindRepositories(const CString& strRoot)
{
    std::vector<CString> names;
    if (strRoot.IsEmpty()) return names;
    WIN32_FIND_DATAW data;
    HANDLE hFind = ::FindFirstFileW(Joined(strRoot, L"*"), &data);
    if (hFind == INVALID_HANDLE_VALUE) return names;
    do {
        const CString strName(data.cFileName);
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || strName == L"." || strName == L"..") continue;
        if (IsRepositoryFolder(Joined(strRoot, strName))) names.push_back(strName);
    } while (::FindNextFileW(hFind, &data));
    ::FindClose(hFind);
    std::sort(names.begin(), names.end(),
              [](const CString& a, const CString& b) { return ::lstrcmpiW(a, b) < 0; });
    return names;
}
