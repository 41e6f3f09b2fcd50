#include "log/ServerLogLocation.h"

#include <Handle.h>
#include <SystemError.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <vector>

#include "common/ServiceAccount.h"
#include "common/UnlinkedFile.h"

namespace {
constexpr wchar_t kServiceLogFolderBaseSddl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";
// Modify (0x1301bf) for LocalService, which the scheduled backup runs as.
constexpr wchar_t kServiceBackupLogFolderSddl[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)(A;OICI;0x1301bf;;;LS)";
constexpr wchar_t kServiceBackupLogFolderName[] = L"Backups";
constexpr wchar_t kTrustedInstallerSid[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
}  // namespace

CString ServiceLogFolderSddl()
{
    CString strSddl = kServiceLogFolderBaseSddl;
    std::vector<BYTE> sid;
    if (ServiceAccountName().IsEmpty() || !ServiceAccountSid(sid)) return strSddl;
    LPWSTR pszSid = nullptr;
    if (!::ConvertSidToStringSidW(sid.data(), &pszSid)) return strSddl;
    strSddl += L"(A;OICI;FRFW;;;";
    strSddl += pszSid;
    strSddl += L")";
    ::LocalFree(pszSid);
    return strSddl;
}

namespace {

constexpr wchar_t kLogFolderName[] = L"Depotwarden";
constexpr wchar_t kLogFileName[] = L"svnserve.log";

typedef HRESULT(WINAPI* SHGetFolderPathWProc)(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath);

// From the system folder only, never from beside the program.
HMODULE LoadSystemLibrary(const wchar_t* pszName)
{
    wchar_t szPath[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(szPath, MAX_PATH);
    if (n == 0 || n + 1 + lstrlenW(pszName) >= MAX_PATH) return nullptr;
    lstrcatW(szPath, L"\\");
    lstrcatW(szPath, pszName);
    return ::LoadLibraryW(szPath);  // kept loaded for the process
}

SHGetFolderPathWProc LoadSHGetFolderPath()
{
    const wchar_t* const kLibraries[] = {L"shfolder.dll", L"shell32.dll"};
    for (const wchar_t* pszLibrary : kLibraries) {
        HMODULE hModule = LoadSystemLibrary(pszLibrary);
        if (!hModule) continue;
        auto pfn = reinterpret_cast<SHGetFolderPathWProc>(
            reinterpret_cast<void*>(::GetProcAddress(hModule, "SHGetFolderPathW")));
        if (pfn) return pfn;
    }
    return nullptr;
}

CString FolderOf(const CString& strPath)
{
    const int nSlash = strPath.ReverseFind(L'\\');
    return nSlash > 0 ? strPath.Left(nSlash) : CString();
}

CString Sentence(LPCWSTR pszFormat, const CString& strFolder, DWORD dwError)
{
    CString strText;
    strText.Format(pszFormat, strFolder.GetString(), AfxFormatSystemError(dwError).GetString());
    return strText;
}

// A security descriptor made from SDDL, freed with LocalFree.
class CSecurityDescriptor {
public:
    CSecurityDescriptor() = default;
    ~CSecurityDescriptor()
    {
        if (m_p) ::LocalFree(m_p);
    }
    CSecurityDescriptor(const CSecurityDescriptor&) = delete;
    CSecurityDescriptor& operator=(const CSecurityDescriptor&) = delete;

    BOOL FromSddl(LPCWSTR pszSddl)
    {
        return ::ConvertStringSecurityDescriptorToSecurityDescriptorW(pszSddl, SDDL_REVISION_1, &m_p, nullptr);
    }
    PSECURITY_DESCRIPTOR Get() const { return m_p; }
    PACL Dacl() const
    {
        BOOL bPresent = FALSE;
        BOOL bDefaulted = FALSE;
        PACL pDacl = nullptr;
        if (!m_p || !::GetSecurityDescriptorDacl(m_p, &bPresent, &pDacl, &bDefaulted) || !bPresent) return nullptr;
        return pDacl;
    }

private:
    PSECURITY_DESCRIPTOR m_p = nullptr;
};

// A SID made from its SDDL form ("SY", "BA"), freed with LocalFree.
class CSid {
public:
    explicit CSid(LPCWSTR pszSid) { ::ConvertStringSidToSidW(pszSid, &m_p); }
    ~CSid()
    {
        if (m_p) ::LocalFree(m_p);
    }
    CSid(const CSid&) = delete;
    CSid& operator=(const CSid&) = delete;
    PSID Get() const { return m_p; }

private:
    PSID m_p = nullptr;
};

}  // namespace

BOOL IsTrustedLogFolderOwner(PSID pOwner)
{
    if (!pOwner || !::IsValidSid(pOwner)) return FALSE;
    for (LPCWSTR pszSid : {L"SY", L"BA", kTrustedInstallerSid}) {
        const CSid trusted(pszSid);
        if (trusted.Get() && ::EqualSid(pOwner, trusted.Get())) return TRUE;
    }
    return FALSE;
}

namespace {

// An existing folder of the service's log (or of the scheduled backup's),
// opened once and secured through that handle, so that nothing can swap a
// junction in between the check and the change: a real folder (the link
// itself is opened, not what it names), owned by someone trusted, with the
// rights of the descriptor, which the system then passes on to the files
// already in it. strConsequence ends each sentence of a problem.
BOOL SecureExistingFolder(const CString& strFolder, const CSecurityDescriptor& descriptor,
                          const CString& strConsequence, CString& strProblem)
{
    auto problem = [&](LPCWSTR pszFormat, DWORD dwError) {
        strProblem = Sentence(pszFormat, strFolder, dwError) + L" " + strConsequence;
        return FALSE;
    };
    CHandle folder;
    DWORD dwAttributes = 0;
    DWORD dwError = OpenUnlinked(strFolder, READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, folder, dwAttributes);
    if (dwError != ERROR_SUCCESS) return problem(L"The log folder %ls could not be opened (%ls).", dwError);
    if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        strProblem.Format(L"The log folder %ls is a link to another place. %ls", strFolder.GetString(),
                          strConsequence.GetString());
        return FALSE;
    }
    if (!(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return problem(L"%ls is not a folder (%ls).", ERROR_DIRECTORY);
    }
    PSID pOwner = nullptr;
    PSECURITY_DESCRIPTOR pCurrent = nullptr;
    dwError = ::GetSecurityInfo(folder.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &pOwner, nullptr, nullptr,
                                nullptr, &pCurrent);
    const bool bTrusted = dwError == ERROR_SUCCESS && IsTrustedLogFolderOwner(pOwner);
    if (pCurrent) ::LocalFree(pCurrent);
    if (!bTrusted) {
        const CSid administrators(L"BA");
        dwError = ::SetSecurityInfo(folder.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, administrators.Get(),
                                    nullptr, nullptr, nullptr);
        if (dwError != ERROR_SUCCESS) {
            return problem(L"The folder %ls belongs to another user and could not be taken over (%ls).", dwError);
        }
    }
    dwError = ::SetSecurityInfo(folder.Get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, descriptor.Dacl(), nullptr);
    if (dwError != ERROR_SUCCESS) return problem(L"The rights of the log folder %ls could not be set (%ls).", dwError);
    return TRUE;
}

// Makes the folder ready; with pszSddl (the protected scopes) it is made with
// those rights, or an existing one gets them through SecureExistingFolder.
BOOL PrepareFolder(const CString& strFolder, LPCWSTR pszSddl, const CString& strConsequence, CString& strProblem)
{
    auto problem = [&](LPCWSTR pszFormat, DWORD dwError) {
        strProblem = Sentence(pszFormat, strFolder, dwError) + L" " + strConsequence;
        return FALSE;
    };
    CSecurityDescriptor descriptor;
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), nullptr, FALSE};
    if (pszSddl != nullptr) {
        if (!descriptor.FromSddl(pszSddl)) {
            return problem(L"The rights of the log folder %ls could not be prepared (%ls).", ::GetLastError());
        }
        attributes.lpSecurityDescriptor = descriptor.Get();
    }
    if (::CreateDirectoryW(strFolder, &attributes)) return TRUE;
    const DWORD dwError = ::GetLastError();
    if (dwError != ERROR_ALREADY_EXISTS) return problem(L"The log folder %ls could not be created (%ls).", dwError);

    const DWORD dwAttributes = ::GetFileAttributesW(strFolder);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return problem(L"%ls is not a folder (%ls).",
                       dwAttributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_DIRECTORY);
    }
    if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        strProblem.Format(L"The log folder %ls is a link to another place. %ls", strFolder.GetString(),
                          strConsequence.GetString());
        return FALSE;
    }
    // The name's answer is only a first look (Wine's handle follows a
    // symbolic link even when asked not to); the handle decides.
    if (pszSddl != nullptr) return SecureExistingFolder(strFolder, descriptor, strConsequence, strProblem);
    return TRUE;
}

// Whether the text survives the trip through the ANSI code page unchanged.
bool FitsAnsiCodePage(const CString& strText)
{
    if (strText.IsEmpty()) return true;
    const int nBytes = ::WideCharToMultiByte(CP_ACP, 0, strText, strText.GetLength(), nullptr, 0, nullptr, nullptr);
    if (nBytes <= 0) return false;
    std::vector<char> bytes(static_cast<size_t>(nBytes));
    ::WideCharToMultiByte(CP_ACP, 0, strText, strText.GetLength(), bytes.data(), nBytes, nullptr, nullptr);
    const int nChars = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), nBytes, nullptr, 0);
    if (nChars <= 0) return false;
    std::wstring back(static_cast<size_t>(nChars), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), nBytes, &back[0], nChars);
    return back == strText.Str();
}

}  // namespace

CString ServerLogPath(ServerLogScope scope)
{
    static const SHGetFolderPathWProc pfn = LoadSHGetFolderPath();
    if (!pfn) return CString();
    const int nFolder = (scope == ServerLogService ? CSIDL_COMMON_APPDATA : CSIDL_LOCAL_APPDATA) | CSIDL_FLAG_CREATE;
    wchar_t szPath[MAX_PATH] = {};
    if (FAILED(pfn(nullptr, nFolder, nullptr, SHGFP_TYPE_CURRENT, szPath)) || szPath[0] == L'\0')
        return CString();
    CString strPath(szPath);
    if (strPath[strPath.GetLength() - 1] != L'\\') strPath += L'\\';
    return strPath + kLogFolderName + L"\\" + kLogFileName;
}

BOOL PrepareServerLogFolder(ServerLogScope scope, const CString& strLogPath, CString& strProblem)
{
    strProblem.Empty();
    const CString strFolder = FolderOf(strLogPath);
    if (strFolder.IsEmpty()) {
        strProblem = L"The server log has no folder. The server runs without a log.";
        return FALSE;
    }
    const CString strSddl = ServiceLogFolderSddl();
    return PrepareFolder(strFolder, scope == ServerLogService ? strSddl.GetString() : nullptr,
                         L"The server runs without a log.", strProblem);
}

CString ServiceBackupLogFolder()
{
    const CString strFolder = FolderOf(ServerLogPath(ServerLogService));
    return strFolder.IsEmpty() ? CString() : strFolder + L"\\" + kServiceBackupLogFolderName;
}

BOOL PrepareServiceBackupLogFolder(CString& strProblem)
{
    strProblem.Empty();
    const CString strFolder = ServiceBackupLogFolder();
    if (strFolder.IsEmpty()) {
        strProblem = L"Windows names no folder for the programs' common data.";
        return FALSE;
    }
    // The service's log folder first, as the service has it.
    const CString strConsequence = L"The scheduled backup cannot be set up.";
    return PrepareFolder(FolderOf(strFolder), ServiceLogFolderSddl(), strConsequence, strProblem) &&
           PrepareFolder(strFolder, kServiceBackupLogFolderSddl, strConsequence, strProblem);
}

BOOL ServerArgumentPath(const CString& strPath, CString& strArgument)
{
    if (FitsAnsiCodePage(strPath)) {
        strArgument = strPath;
        return TRUE;
    }
    // The file need not exist yet; its name is ours and plain ASCII, so the
    // folder's short form is enough.
    const CString strFolder = FolderOf(strPath);
    const CString strName = strPath.Mid(strFolder.GetLength());
    const DWORD dwLength = ::GetShortPathNameW(strFolder, nullptr, 0);
    if (dwLength == 0) return FALSE;
    CString strShort;
    const DWORD dwGot = ::GetShortPathNameW(strFolder, strShort.GetBuffer(static_cast<int>(dwLength)), dwLength);
    strShort.ReleaseBuffer(dwGot < dwLength ? static_cast<int>(dwGot) : 0);
    strShort += strName;
    if (dwGot == 0 || dwGot >= dwLength || !FitsAnsiCodePage(strShort)) return FALSE;
    strArgument = strShort;
    return TRUE;
}

BOOL ServerArgumentPathOfExisting(const CString& strPath, CString& strArgument)
{
    if (FitsAnsiCodePage(strPath)) {
        strArgument = strPath;
        return TRUE;
    }
    const DWORD dwLength = ::GetShortPathNameW(strPath, nullptr, 0);
    if (dwLength == 0) return FALSE;
    CString strShort;
    const DWORD dwGot = ::GetShortPathNameW(strPath, strShort.GetBuffer(static_cast<int>(dwLength)), dwLength);
    strShort.ReleaseBuffer(dwGot < dwLength ? static_cast<int>(dwGot) : 0);
    if (dwGot == 0 || dwGot >= dwLength || !FitsAnsiCodePage(strShort)) return FALSE;
    strArgument = strShort;
    return TRUE;
}
