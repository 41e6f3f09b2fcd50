// The application's per-user profile in the registry. Every access walks the
// key path afresh from HKEY_CURRENT_USER\software and closes what it opened,
// so no key handle outlives one read or write.
#include "WinApp.h"

#include <vector>

#include "RegKey.h"

// Fixes the vendor key and, from this application's name as it is now, the
// application level of the profile's location.
void CWinApp::SetRegistryKey(LPCWSTR lpszRegistryKey)
{
    m_strRegistryKey = lpszRegistryKey != nullptr ? lpszRegistryKey : L"";
    m_pszRegistryKey = m_strRegistryKey;
    m_strProfileName = m_pszAppName != nullptr ? m_pszAppName : L"";
    m_pszProfileName = m_strProfileName;
}

namespace {

// Opens (creating where missing) software\<vendor>\<application>\<section>.
bool OpenSectionKey(LPCWSTR pszRegistryKey, LPCWSTR pszProfileName, LPCWSTR pszSection,
                    CRegKey& section)
{
    if (pszRegistryKey == nullptr || pszProfileName == nullptr || pszSection == nullptr) return false;
    const REGSAM sam = KEY_READ | KEY_WRITE;
    CRegKey software, vendor, application;
    if (software.Open(HKEY_CURRENT_USER, L"software", sam) != ERROR_SUCCESS) return false;
    if (vendor.Create(software, pszRegistryKey, sam) != ERROR_SUCCESS) return false;
    if (application.Create(vendor, pszProfileName, sam) != ERROR_SUCCESS) return false;
    return section.Create(application, pszSection, sam) == ERROR_SUCCESS;
}

}  // namespace

CString CWinApp::GetProfileString(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszDefault)
{
    CString strDefault(lpszDefault);
    CRegKey section;
    if (!OpenSectionKey(m_pszRegistryKey, m_pszProfileName, lpszSection, section)) return strDefault;
    DWORD dwType = 0;
    DWORD dwCount = 0;
    if (::RegQueryValueExW(section, lpszEntry, nullptr, &dwType, nullptr, &dwCount) != ERROR_SUCCESS) {
        return strDefault;
    }
    // One spare character, so data without a terminator (or with an odd byte
    // count) still ends within the buffer.
    std::vector<wchar_t> buffer(dwCount / sizeof(wchar_t) + 1, L'\0');
    DWORD dwRead = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
    if (dwRead < dwCount) dwRead = dwCount;
    if (::RegQueryValueExW(section, lpszEntry, nullptr, &dwType,
                           reinterpret_cast<LPBYTE>(buffer.data()), &dwRead) != ERROR_SUCCESS) {
        return strDefault;
    }
    buffer.back() = L'\0';
    return CString(buffer.data());
}

BOOL CWinApp::WriteProfileString(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszValue)
{
    CRegKey section;
    if (lpszValue == nullptr ||
        !OpenSectionKey(m_pszRegistryKey, m_pszProfileName, lpszSection, section)) {
        return FALSE;
    }
    DWORD cb = static_cast<DWORD>((wcslen(lpszValue) + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(section, lpszEntry, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(lpszValue), cb) == ERROR_SUCCESS;
}

UINT CWinApp::GetProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nDefault)
{
    CRegKey section;
    if (!OpenSectionKey(m_pszRegistryKey, m_pszProfileName, lpszSection, section)) {
        return static_cast<UINT>(nDefault);
    }
    // Whatever the stored type, up to four bytes are the number; shorter data
    // leaves the high bytes zero.
    DWORD dwValue = 0;
    DWORD dwType = 0;
    DWORD dwCount = sizeof(dwValue);
    if (::RegQueryValueExW(section, lpszEntry, nullptr, &dwType, reinterpret_cast<LPBYTE>(&dwValue),
                           &dwCount) != ERROR_SUCCESS) {
        return static_cast<UINT>(nDefault);
    }
    return static_cast<UINT>(dwValue);
}

BOOL CWinApp::WriteProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nValue)
{
    CRegKey section;
    if (!OpenSectionKey(m_pszRegistryKey, m_pszProfileName, lpszSection, section)) return FALSE;
    DWORD dwValue = static_cast<DWORD>(nValue);
    return ::RegSetValueExW(section, lpszEntry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
                            sizeof(dwValue)) == ERROR_SUCCESS;
}
