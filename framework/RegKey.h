// CRegKey: an open registry key that closes itself. Calls return the raw LONG
// of the registry API.
#pragma once

#include <windows.h>

class CRegKey {
public:
    CRegKey() = default;
    ~CRegKey() { Close(); }
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;

    LONG Open(HKEY hKeyParent, LPCWSTR lpszKeyName, REGSAM samDesired)
    {
        Close();
        return ::RegOpenKeyExW(hKeyParent, lpszKeyName, 0, samDesired, &m_hKey);
    }

    // Opens the subkey, creating it (non-volatile, default security) when missing.
    LONG Create(HKEY hKeyParent, LPCWSTR lpszKeyName, REGSAM samDesired)
    {
        Close();
        DWORD dwDisposition = 0;
        return ::RegCreateKeyExW(hKeyParent, lpszKeyName, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 samDesired, nullptr, &m_hKey, &dwDisposition);
    }

    void Close()
    {
        if (m_hKey != nullptr) {
            ::RegCloseKey(m_hKey);
            m_hKey = nullptr;
        }
    }

    HKEY Detach()
    {
        HKEY h = m_hKey;
        m_hKey = nullptr;
        return h;
    }

    operator HKEY() const { return m_hKey; }

private:
    HKEY m_hKey = nullptr;
};
