#include "Registry.h"

#include "BuildSettings.h"

namespace testsupport {

std::wstring SettingsKeyPath(const std::wstring& appName)
{
    return std::wstring(L"Software\\") + DW_VENDOR_KEY + L"\\" + appName + L"\\Settings";
}

std::wstring BackupKeyPath(const std::wstring& appName)
{
    return std::wstring(L"Software\\") + DW_VENDOR_KEY + L"\\" + appName + L"\\Backup";
}

bool ReadRegRaw(HKEY hRoot, const std::wstring& subKey, const wchar_t* pszName, DWORD& type,
                std::vector<BYTE>& data)
{
    HKEY hKey = nullptr;
    if (::RegOpenKeyExW(hRoot, subKey.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    DWORD cb = 0;
    LONG r = ::RegQueryValueExW(hKey, pszName, nullptr, &type, nullptr, &cb);
    if (r == ERROR_SUCCESS) {
        data.assign(cb, 0);
        r = ::RegQueryValueExW(hKey, pszName, nullptr, &type, data.empty() ? nullptr : data.data(), &cb);
        data.resize(cb);
    }
    ::RegCloseKey(hKey);
    return r == ERROR_SUCCESS;
}

RegValue ReadRegValue(HKEY hRoot, const std::wstring& subKey, const wchar_t* pszName)
{
    RegValue value;
    value.present = ReadRegRaw(hRoot, subKey, pszName, value.type, value.data);
    if (!value.present) {
        value.type = REG_NONE;
        value.data.clear();
    }
    return value;
}

bool ReadRegString(HKEY hRoot, const std::wstring& subKey, const wchar_t* pszName, std::wstring& value)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadRegRaw(hRoot, subKey, pszName, type, data) || type != REG_SZ) return false;
    value.assign(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return true;
}

bool ReadRegDword(HKEY hRoot, const std::wstring& subKey, const wchar_t* pszName, DWORD& value)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadRegRaw(hRoot, subKey, pszName, type, data) || type != REG_DWORD || data.size() != 4) return false;
    memcpy(&value, data.data(), 4);
    return true;
}

bool WriteRegRaw(HKEY hRoot, const std::wstring& subKey, const wchar_t* pszName, DWORD type,
                 const void* pData, DWORD cb)
{
    HKEY hKey = nullptr;
    if (::RegCreateKeyExW(hRoot, subKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &hKey, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    LONG r = ::RegSetValueExW(hKey, pszName, 0, type, static_cast<const BYTE*>(pData), cb);
    ::RegCloseKey(hKey);
    return r == ERROR_SUCCESS;
}

bool WriteRegString(HKEY hRoot, const std::wstring& subKey, const wchar_t* pszName, const std::wstring& value)
{
    return WriteRegRaw(hRoot, subKey, pszName, REG_SZ, value.c_str(),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

bool WriteRegDword(HKEY hRoot, const std::wstring& subKey, const wchar_t* pszName, DWORD value)
{
    return WriteRegRaw(hRoot, subKey, pszName, REG_DWORD, &value, sizeof(value));
}

bool RegValueExists(HKEY hRoot, const std::wstring& subKey, const wchar_t* pszName)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    return ReadRegRaw(hRoot, subKey, pszName, type, data);
}

bool RegKeyExists(HKEY hRoot, const std::wstring& subKey)
{
    HKEY hKey = nullptr;
    if (::RegOpenKeyExW(hRoot, subKey.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    ::RegCloseKey(hKey);
    return true;
}

void DeleteRegValue(HKEY hRoot, const std::wstring& subKey, const wchar_t* pszName)
{
    HKEY hKey = nullptr;
    if (::RegOpenKeyExW(hRoot, subKey.c_str(), 0, KEY_SET_VALUE, &hKey) != ERROR_SUCCESS) return;
    ::RegDeleteValueW(hKey, pszName);
    ::RegCloseKey(hKey);
}

void DeleteRegTree(HKEY hRoot, const std::wstring& subKey)
{
    HKEY hKey = nullptr;
    if (::RegOpenKeyExW(hRoot, subKey.c_str(), 0, KEY_READ | KEY_WRITE, &hKey) != ERROR_SUCCESS) return;
    for (;;) {
        wchar_t name[256];
        DWORD cch = 256;
        if (::RegEnumKeyExW(hKey, 0, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        DeleteRegTree(hKey, name);
    }
    ::RegCloseKey(hKey);
    ::RegDeleteKeyW(hRoot, subKey.c_str());
}

}  // namespace testsupport
