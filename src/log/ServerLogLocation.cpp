#include "log/ServerLogLocation.h"

#include <SystemError.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <vector>

const wchar_t kServiceLogFolderSddl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";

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
    const CSid system(L"SY");
    const CSid administrators(L"BA");
    if ((system.Get() && ::EqualSid(pOwner, system.Get())) ||
        (administrators.Get() && ::EqualSid(pOwner, administrators.Get())))
        return TRUE;
    HANDLE hToken = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &hToken)) return FALSE;
    CHandle token(hToken);
    DWORD dwSize = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &dwSize);
    std::vector<BYTE> buffer(dwSize ? dwSize : 1);
    if (!::GetTokenInformation(token, TokenUser, buffer.data(), dwSize, &dwSize)) return FALSE;
    const TOKEN_USER* pUser = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    return ::EqualSid(pOwner, pUser->User.Sid);
}

namespace {

// An existing folder of the service's log: a real folder, owned by someone
// trusted, with the rights of kServiceLogFolderSddl, which SetNamedSecurityInfo
// also passes on to the files already in it.
BOOL SecureExistingServiceFolder(const CString& strFolder, const CSecurityDescriptor& descriptor,
                                 CString& strProblem)
{
    wchar_t* pszFolder = const_cast<wchar_t*>(strFolder.GetString());
    PSID pOwner = nullptr;
    PSECURITY_DESCRIPTOR pCurrent = nullptr;
    DWORD dwError = ::GetNamedSecurityInfoW(pszFolder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &pOwner,
                                            nullptr, nullptr, nullptr, &pCurrent);
    const bool bTrusted = dwError == ERROR_SUCCESS && IsTrustedLogFolderOwner(pOwner);
    if (pCurrent) ::LocalFree(pCurrent);
    if (!bTrusted) {
        const CSid administrators(L"BA");
        dwError = ::SetNamedSecurityInfoW(pszFolder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                          administrators.Get(), nullptr, nullptr, nullptr);
        if (dwError != ERROR_SUCCESS) {
            strProblem = Sentence(L"The folder %ls belongs to another user and could not be taken over (%ls). "
                                  L"The server runs without a log.",
                                  strFolder, dwError);
            return FALSE;
        }
    }
    dwError = ::SetNamedSecurityInfoW(pszFolder, SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, descriptor.Dacl(), nullptr);
    if (dwError != ERROR_SUCCESS) {
        strProblem = Sentence(L"The rights of the log folder %ls could not be set (%ls). "
                              L"The server runs without a log.",
                              strFolder, dwError);
        return FALSE;
    }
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

    CSecurityDescriptor descriptor;
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), nullptr, FALSE};
    if (scope == ServerLogService) {
        if (!descriptor.FromSddl(kServiceLogFolderSddl)) {
            strProblem = Sentence(L"The rights of the log folder %ls could not be prepared (%ls). "
                                  L"The server runs without a log.",
                                  strFolder, ::GetLastError());
            return FALSE;
        }
        attributes.lpSecurityDescriptor = descriptor.Get();
    }
    if (::CreateDirectoryW(strFolder, &attributes)) return TRUE;
    const DWORD dwError = ::GetLastError();
    if (dwError != ERROR_ALREADY_EXISTS) {
        strProblem = Sentence(L"The log folder %ls could not be created (%ls). The server runs without a log.",
                              strFolder, dwError);
        return FALSE;
    }

    const DWORD dwAttributes = ::GetFileAttributesW(strFolder);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        strProblem = Sentence(L"%ls is not a folder (%ls). The server runs without a log.", strFolder,
                              dwAttributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_DIRECTORY);
        return FALSE;
    }
    if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        strProblem.Format(L"The log folder %ls is a link to another place. The server runs without a log.",
                          strFolder.GetString());
        return FALSE;
    }
    if (scope == ServerLogService) return SecureExistingServiceFolder(strFolder, descriptor, strProblem);
    return TRUE;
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
