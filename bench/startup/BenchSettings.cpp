#include "BenchSettings.h"

#include "Registry.h"

namespace bench {

SettingsScope::SettingsScope()
{
    HKEY hKey = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, testsupport::SettingsKeyPath().c_str(), 0, KEY_QUERY_VALUE, &hKey) !=
        ERROR_SUCCESS) {
        return;
    }
    m_bKeyExisted = true;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD cchName = 256, type = 0, cbData = 0;
        if (::RegEnumValueW(hKey, i, name, &cchName, nullptr, &type, nullptr, &cbData) != ERROR_SUCCESS) break;
        Value v{name, type, std::vector<BYTE>(cbData)};
        cchName = 256;
        if (::RegEnumValueW(hKey, i, name, &cchName, nullptr, &type, v.data.data(), &cbData) == ERROR_SUCCESS) {
            v.data.resize(cbData);
            m_saved.push_back(v);
        }
    }
    ::RegCloseKey(hKey);
}

SettingsScope::~SettingsScope()
{
    testsupport::DeleteRegTree(HKEY_CURRENT_USER, testsupport::SettingsKeyPath());
    if (!m_bKeyExisted) return;
    for (const Value& v : m_saved) {
        testsupport::WriteRegRaw(HKEY_CURRENT_USER, testsupport::SettingsKeyPath(), v.name.c_str(), v.type,
                                 v.data.data(), static_cast<DWORD>(v.data.size()));
    }
}

bool SettingsScope::StoreString(const wchar_t* pszName, const std::wstring& value) const
{
    return testsupport::WriteRegString(HKEY_CURRENT_USER, testsupport::SettingsKeyPath(), pszName, value);
}

bool SettingsScope::StoreDword(const wchar_t* pszName, DWORD value) const
{
    return testsupport::WriteRegDword(HKEY_CURRENT_USER, testsupport::SettingsKeyPath(), pszName, value);
}

}  // namespace bench
