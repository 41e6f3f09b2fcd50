/*
 * Finds Subversion repositories by looking at folders on disk, and joins the paths that lead to
 * them. ListRepositories first tests the root itself, then hands its list to a RepositorySearch,
 * which fills it while it recurses, and sorts the result at the end. One folder counter is shared
 * by the whole recursion, so the folder bound holds for the tree and not per level. Paths stay
 * relative to the root in the list; RepositoryFolder turns one back into a full path.
 */
#include "repository/RepositoryList.h"

#include <algorithm>

namespace {

// Adds a backslash only where the folder does not end in a separator: "C:\" and "team" give
// "C:\team". An empty folder gives the bare name, which is then relative.
CString Joined(const CString& strFolder, LPCWSTR pszName)
{
    CString strPath = strFolder;
    if (!strPath.IsEmpty() && strPath[strPath.GetLength() - 1] != L'\\' && strPath[strPath.GetLength() - 1] != L'/')
        strPath += L'\\';
    return strPath + pszName;
}

// Walks the folders below the root, depth first, within the bounds.
class RepositorySearch {
public:
    RepositorySearch(const CString& strRoot, const RepositorySearchBounds& bounds, RepositoryList& list)
        : m_strRoot(strRoot), m_bounds(bounds), m_list(list)
    {
    }

    // Looks at the folders of strRelative (relative to the root), which is
    // nDepth levels below it and no repository.
    void Search(const CString& strRelative, int nDepth)
    {
        // Only a bound of 0 or less stops here, since the recursion below tests the depth before
        // it calls.
        if (nDepth >= m_bounds.nMaxDepth) return;
        const CString strFolder = strRelative.IsEmpty() ? m_strRoot : Joined(m_strRoot, strRelative);
        WIN32_FIND_DATAW data;
        HANDLE hFind = ::FindFirstFileW(Joined(strFolder, L"*"), &data);
        if (hFind == INVALID_HANDLE_VALUE) return;
        // The names are collected first so that the find handle is closed before the recursion
        // starts; otherwise each level would hold one open.
        std::vector<CString> folders;
        do {
            const CString strName(data.cFileName);
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || strName == L"." || strName == L"..") continue;
            // A junction or a link may lead anywhere, even back up the tree.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
            folders.push_back(strName);
        } while (::FindNextFileW(hFind, &data));
        ::FindClose(hFind);

        for (const CString& strName : folders) {
            // The test comes before the count, so exactly nMaxFolders folders still make a
            // complete list. Once it is reached, the callers up the recursion stop at their next
            // folder too.
            if (m_nFolders >= m_bounds.nMaxFolders) {
                m_list.bIncomplete = true;
                return;
            }
            ++m_nFolders;
            const CString strChild = strRelative.IsEmpty() ? strName : Joined(strRelative, strName);
            if (IsRepositoryFolder(Joined(m_strRoot, strChild))) {
                m_list.repositories.push_back(strChild);
            } else if (nDepth + 1 < m_bounds.nMaxDepth) {
                // With nMaxDepth 4, children seen at nDepth 2 are at level 3 and are searched;
                // those seen at nDepth 3 are at level 4 and are only tested for being a
                // repository.
                Search(strChild, nDepth + 1);
            } else if (HasSubfolder(Joined(m_strRoot, strChild))) {
                m_list.bIncomplete = true;
            }
        }
    }

private:
    static bool HasSubfolder(const CString& strFolder)
    {
        WIN32_FIND_DATAW data;
        HANDLE hFind = ::FindFirstFileW(Joined(strFolder, L"*"), &data);
        if (hFind == INVALID_HANDLE_VALUE) return false;
        bool bFound = false;
        do {
            const CString strName(data.cFileName);
            bFound = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && strName != L"." && strName != L"..";
        } while (!bFound && ::FindNextFileW(hFind, &data));
        ::FindClose(hFind);
        return bFound;
    }

    // References, so the root, the bounds and the list must outlive the search.
    const CString& m_strRoot;
    const RepositorySearchBounds& m_bounds;
    RepositoryList& m_list;
    int m_nFolders = 0;
};

}  // namespace

BOOL IsRepositoryFolder(const CString& strFolder)
{
    // A link to a folder counts as the folder: svnserve follows it too.
    const DWORD dwFormat = ::GetFileAttributesW(Joined(strFolder, L"format"));
    const DWORD dwDb = ::GetFileAttributesW(Joined(strFolder, L"db"));
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included: without the comparison
    // a missing "db" would pass for a folder.
    return dwFormat != INVALID_FILE_ATTRIBUTES && !(dwFormat & FILE_ATTRIBUTE_DIRECTORY) &&
           dwDb != INVALID_FILE_ATTRIBUTES && (dwDb & FILE_ATTRIBUTE_DIRECTORY);
}

RepositoryList ListRepositories(const CString& strRoot, const RepositorySearchBounds& bounds)
{
    RepositoryList list;
    // An empty root would turn the joined paths into relative ones and search the current
    // directory.
    if (strRoot.IsEmpty()) return list;
    if (IsRepositoryFolder(strRoot)) {
        list.bRootIsRepository = true;
        return list;
    }
    RepositorySearch(strRoot, bounds, list).Search(CString(), 0);
    // The file system promises no order of names, and the search appends depth first.
    std::sort(list.repositories.begin(), list.repositories.end(),
              [](const CString& a, const CString& b) { return ::lstrcmpiW(a, b) < 0; });
    return list;
}

std::vector<CString> FindRepositories(const CString& strRoot)
{
    // A root that is itself a repository gives an empty vector here, just like a root without any.
    return ListRepositories(strRoot).repositories;
}

CString RepositoryFolder(const CString& strRoot, const CString& strRelative)
{
    return strRelative.IsEmpty() ? strRoot : Joined(strRoot, strRelative);
}
