#include "BenchSettings.h"

namespace bench {

namespace {

constexpr wchar_t kSettingsKey[] = L"Software\\Depotwarden\\depotwarden\\Settings";

// Closes a registry key.
struct Key {
    HKEY h = nullptr;
    ~Key()
    {
        if (h != nullptr) ::RegCloseKey(h);
    }
};

bool Store(const wchar_t* pszName, DWORD type, const void* pData, DWORD cb)
{
    Key key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key.h,
                          nullptr) != ERROR_SUCCESS) {
        return false;
    }
    return ::RegSetValueExW(key.h, pszName, 0, type, static_cast<const BYTE*>(pData), cb) == ERROR_SUCCESS;
}

}  // namespace

SettingsScope::SettingsScope()
{
    Key key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, &key.h) != ERROR_SUCCESS) return;
    m_bKeyExisted = true;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD cchName = 256, type = 0, cbData = 0;
        if (::RegEnumValueW(key.h, i, name, &cchName, nullptr, &type, nullptr, &cbData) != ERROR_SUCCESS) break;
        Value v{name, type, std::vector<BYTE>(cbData)};
        cchName = 256;
        if (::RegEnumValueW(key.h, i, name, &cchName, nullptr, &type, v.data.data(), &cbData) == ERROR_SUCCESS) {
            v.data.resize(cbData);
            m_saved.push_back(v);
        }
    }
}

SettingsScope::~SettingsScope()
{
    ::RegDeleteKeyW(HKEY_CURRENT_USER, kSettingsKey);
    if (!m_bKeyExisted) return;
    for (const Value& v : m_saved) {
        Store(v.name.c_str(), v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
    }
}

bool SettingsScope::StoreString(const wchar_t* pszName, const std::wstring& value) const
{
    return Store(pszName, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

bool SettingsScope::StoreDword(const wchar_t* pszName, DWORD value) const
{
    return Store(pszName, REG_DWORD, &value, sizeof(value));
}

}  // namespace bench
