// The application's per-user profile in the registry. Every access opens the
// section afresh under HKEY_CURRENT_USER\software and closes it again, so no
// key handle outlives one read or write.
#include "WinApp.h"

#include <cstring>
#include <string>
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

// Opens (creating where missing) software\<vendor>\<application>\<section>,
// in one call: every call is a round trip to the registry's keeper.
bool OpenSectionKey(LPCWSTR pszRegistryKey, LPCWSTR pszProfileName, LPCWSTR pszSection,
                    CRegKey& section)
{
    if (pszRegistryKey == nullptr || pszProfileName == nullptr || pszSection == nullptr) return false;
    std::wstring path = L"software";
    for (LPCWSTR pszPart : {pszRegistryKey, pszProfileName, pszSection}) {
        if (*pszPart != L'\0') path.append(L"\\").append(pszPart);  // an empty name names the key itself
    }
    return section.Create(HKEY_CURRENT_USER, path.c_str(), KEY_READ | KEY_WRITE) == ERROR_SUCCESS;
}

// The value's type and bytes; false when the section or the value is missing.
bool ReadSectionValue(LPCWSTR pszRegistryKey, LPCWSTR pszProfileName, LPCWSTR pszSection, LPCWSTR pszEntry,
                      DWORD& dwType, std::vector<BYTE>& data)
{
    CRegKey section;
    if (!OpenSectionKey(pszRegistryKey, pszProfileName, pszSection, section)) return false;
    // The value may grow between the two calls; then ask again.
    for (int nTry = 0; nTry < 4; ++nTry) {
        DWORD dwCount = 0;
        if (::RegQueryValueExW(section, pszEntry, nullptr, &dwType, nullptr, &dwCount) != ERROR_SUCCESS) return false;
        data.assign(dwCount, 0);
        const LONG lResult = ::RegQueryValueExW(section, pszEntry, nullptr, &dwType,
                                                data.empty() ? nullptr : data.data(), &dwCount);
        if (lResult == ERROR_SUCCESS) {
            data.resize(dwCount);
            return true;
        }
        if (lResult != ERROR_MORE_DATA) return false;
    }
    return false;
}

// The text of string data up to its first NUL; data without a terminator
// (or with an odd byte count) ends with its last whole character.
std::wstring TextOf(const std::vector<BYTE>& data)
{
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) memcpy(&text[0], data.data(), text.size() * sizeof(wchar_t));
    const size_t nNul = text.find(L'\0');
    if (nNul != std::wstring::npos) text.resize(nNul);
    return text;
}

bool IsText(DWORD dwType)
{
    return dwType == REG_SZ || dwType == REG_EXPAND_SZ;
}

// A decimal number: digits with an optional leading minus, nothing else, and
// within 32 bits (a negative one as its two's complement, as
// WriteProfileInt stores it).
bool ParseDecimal(const std::wstring& text, UINT& nValue)
{
    const bool bNegative = !text.empty() && text[0] == L'-';
    const size_t nFirst = bNegative ? 1 : 0;
    if (text.size() == nFirst) return false;
    unsigned long long nMagnitude = 0;
    for (size_t i = nFirst; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        nMagnitude = nMagnitude * 10 + static_cast<unsigned>(text[i] - L'0');
        if (nMagnitude > 0xFFFFFFFFull) return false;
    }
    if (bNegative) {
        if (nMagnitude > 0x80000000ull) return false;
        nValue = static_cast<UINT>(0u - static_cast<UINT>(nMagnitude));
    } else {
        nValue = static_cast<UINT>(nMagnitude);
    }
    return true;
}

// Writes the value unless it already holds exactly this type and these
// bytes: a start-up stores back what it has just read, and a write is the
// dearer call (it marks the hive for saving).
bool SetValueIfChanged(HKEY hKey, LPCWSTR pszEntry, DWORD dwType, const BYTE* pData, DWORD cbData)
{
    DWORD dwOldType = REG_NONE;
    DWORD cbOld = cbData;
    std::vector<BYTE> old(cbData + 1);
    if (::RegQueryValueExW(hKey, pszEntry, nullptr, &dwOldType, old.data(), &cbOld) == ERROR_SUCCESS &&
        dwOldType == dwType && cbOld == cbData && memcmp(old.data(), pData, cbData) == 0) {
        return true;
    }
    return ::RegSetValueExW(hKey, pszEntry, 0, dwType, pData, cbData) == ERROR_SUCCESS;
}

}  // namespace

// Text values (REG_SZ, REG_EXPAND_SZ, the latter unexpanded) give their text;
// a value of any other type counts as missing.
CString CWinApp::GetProfileString(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszDefault)
{
    DWORD dwType = REG_NONE;
    std::vector<BYTE> data;
    if (!ReadSectionValue(m_pszRegistryKey, m_pszProfileName, lpszSection, lpszEntry, dwType, data) ||
        !IsText(dwType)) {
        return CString(lpszDefault);
    }
    return CString(TextOf(data));
}

BOOL CWinApp::WriteProfileString(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszValue)
{
    CRegKey section;
    if (lpszValue == nullptr ||
        !OpenSectionKey(m_pszRegistryKey, m_pszProfileName, lpszSection, section)) {
        return FALSE;
    }
    DWORD cb = static_cast<DWORD>((wcslen(lpszValue) + 1) * sizeof(wchar_t));
    return SetValueIfChanged(section, lpszEntry, REG_SZ, reinterpret_cast<const BYTE*>(lpszValue), cb);
}

// A REG_DWORD gives its number and a REG_SZ holding a decimal number its
// value; anything else (another type, another size, other text) counts as
// missing.
UINT CWinApp::GetProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nDefault)
{
    const UINT nMissing = static_cast<UINT>(nDefault);
    DWORD dwType = REG_NONE;
    std::vector<BYTE> data;
    if (!ReadSectionValue(m_pszRegistryKey, m_pszProfileName, lpszSection, lpszEntry, dwType, data)) {
        return nMissing;
    }
    if (dwType == REG_DWORD) {
        if (data.size() != sizeof(DWORD)) return nMissing;
        DWORD dwValue = 0;
        memcpy(&dwValue, data.data(), sizeof(dwValue));
        return static_cast<UINT>(dwValue);
    }
    UINT nValue = 0;
    if (dwType == REG_SZ && ParseDecimal(TextOf(data), nValue)) return nValue;
    return nMissing;
}

BOOL CWinApp::WriteProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nValue)
{
    CRegKey section;
    if (!OpenSectionKey(m_pszRegistryKey, m_pszProfileName, lpszSection, section)) return FALSE;
    DWORD dwValue = static_cast<DWORD>(nValue);
    return SetValueIfChanged(section, lpszEntry, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
                             sizeof(dwValue));
}
