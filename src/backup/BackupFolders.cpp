#include "backup/BackupFolders.h"

#include <string>
#include <vector>

#include "common/NoCase.h"

namespace {

bool IsSeparator(wchar_t ch)
{
    return ch == L'\\' || ch == L'/';
}

CString WithTrailingSeparator(const CString& strPath)
{
    if (!strPath.IsEmpty() && IsSeparator(strPath[strPath.GetLength() - 1])) return strPath;
    return strPath + L"\\";
}

CString SystemMessage(DWORD dwError)
{
    wchar_t* pszText = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, dwError, 0, reinterpret_cast<wchar_t*>(&pszText), 0, nullptr);
    CString strText;
    if (pszText) {
        strText = pszText;
        ::LocalFree(pszText);
        strText.TrimRight();
    }
    if (strText.IsEmpty()) strText.Format(L"error %lu", dwError);
    return strText;
}

typedef BOOL(WINAPI* GetVolumePathNameProc)(LPCWSTR, LPWSTR, DWORD);

// The volume's mount point: GetVolumePathNameW (Windows 2000 has it, but it
// is loaded so a missing one only loses the mount-point case), else the
// drive letter or \\server\share at the head.
CString VolumeOf(const CString& strPath)
{
    const CString strFull = FullPath(strPath);
    static const auto pfn = reinterpret_cast<GetVolumePathNameProc>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetVolumePathNameW")));
    if (pfn) {
        wchar_t buffer[MAX_PATH + 1] = {};
        if (pfn(strFull, buffer, MAX_PATH)) return WithTrailingSeparator(CString(buffer));
    }
    const std::wstring& path = strFull.Str();
    if (path.size() >= 2 && path[1] == L':') return CString(path.substr(0, 2).c_str()) + L"\\";
    if (path.rfind(L"\\\\", 0) == 0) {
        const size_t nServer = path.find(L'\\', 2);
        const size_t nShare = nServer == std::wstring::npos ? nServer : path.find(L'\\', nServer + 1);
        return WithTrailingSeparator(CString(path.substr(0, nShare).c_str()));
    }
    return strFull;
}

}  // namespace

CString JoinPath(const CString& strFolder, const CString& strName)
{
    if (strFolder.IsEmpty()) return strName;
    return WithTrailingSeparator(strFolder) + strName;
}

CString FullPath(const CString& strPath)
{
    if (strPath.IsEmpty()) return strPath;
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD dwLength =
            ::GetFullPathNameW(strPath, static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (dwLength == 0) return strPath;
        if (dwLength < buffer.size()) {
            std::wstring full(buffer.data(), dwLength);
            // D:\ keeps its separator; D:\x\ loses it.
            while (full.size() > 3 && IsSeparator(full.back())) full.pop_back();
            return CString(full);
        }
        buffer.resize(dwLength + 1);
    }
}

PathKind KindOfPath(const CString& strPath)
{
    const DWORD dwAttributes = ::GetFileAttributesW(strPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::Link;
    return (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
}

long ReadYoungestRevision(const CString& strRepository)
{
    const CString strCurrent = JoinPath(strRepository, L"db\\current");
    CHandle file(::CreateFileW(strCurrent, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return -1;
    char buffer[64] = {};
    DWORD dwRead = 0;
    if (!::ReadFile(file, buffer, sizeof(buffer) - 1, &dwRead, nullptr) || dwRead == 0) return -1;
    long nRevision = 0;
    DWORD i = 0;
    for (; i < dwRead && buffer[i] >= '0' && buffer[i] <= '9'; ++i) {
        if (nRevision > 100000000L) return -1;
        nRevision = nRevision * 10 + (buffer[i] - '0');
    }
    return i == 0 ? -1 : nRevision;
}

bool PathsOverlap(const CString& strA, const CString& strB)
{
    const CString strFullA = WithTrailingSeparator(FullPath(strA));
    const CString strFullB = WithTrailingSeparator(FullPath(strB));
    return StartsWithNoCase(strFullA, strFullB) || StartsWithNoCase(strFullB, strFullA);
}

bool OnSameVolume(const CString& strA, const CString& strB)
{
    return EqualsNoCase(VolumeOf(strA), VolumeOf(strB));
}

BOOL RemoveFolderTree(const CString& strFolder)
{
    const DWORD dwAttributes = ::GetFileAttributesW(strFolder);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return TRUE;
    if (!(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::SetFileAttributesW(strFolder, FILE_ATTRIBUTE_NORMAL);
        return ::DeleteFileW(strFolder);
    }
    if (!(dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW data;
        HANDLE hFind = ::FindFirstFileW(JoinPath(strFolder, L"*"), &data);
        if (hFind != INVALID_HANDLE_VALUE) {
            do {
                const CString strName(data.cFileName);
                if (strName == L"." || strName == L"..") continue;
                RemoveFolderTree(JoinPath(strFolder, strName));
            } while (::FindNextFileW(hFind, &data));
            ::FindClose(hFind);
        }
    }
    ::SetFileAttributesW(strFolder, FILE_ATTRIBUTE_NORMAL);
    return ::RemoveDirectoryW(strFolder);
}

BOOL PrepareDestination(const CString& strDestination, CString& strProblem)
{
    switch (KindOfPath(strDestination)) {
    case PathKind::File:
        strProblem.Format(L"The backup folder %s is a file, not a folder.", static_cast<LPCWSTR>(strDestination));
        return FALSE;
    case PathKind::Missing:
        if (!::CreateDirectoryW(strDestination, nullptr)) {
            strProblem.Format(L"The backup folder %s cannot be created: %s", static_cast<LPCWSTR>(strDestination),
                              static_cast<LPCWSTR>(SystemMessage(::GetLastError())));
            return FALSE;
        }
        break;
    case PathKind::Link:
    case PathKind::Folder:
        // A destination that is itself a link (a mount point, a share's
        // junction) is the user's choice; links inside it are never followed.
        break;
    }
    const CString strProbe = JoinPath(strDestination, L"~depotwarden-write-test.tmp");
    CHandle probe(::CreateFileW(strProbe, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!probe) {
        strProblem.Format(L"Nothing can be written into the backup folder %s: %s",
                          static_cast<LPCWSTR>(strDestination), static_cast<LPCWSTR>(SystemMessage(::GetLastError())));
        return FALSE;
    }
    return TRUE;
}
