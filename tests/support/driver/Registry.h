// Reading and writing the registry directly, to set up and check what the
// program stores.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

// The per-user settings key of a program file name ("depotwarden" by default).
std::wstring SettingsKeyPath(const std::wstring& appName = L"depotwarden");
// Its backups' section, beside the settings (with the record of the last run).
std::wstring BackupKeyPath(const std::wstring& appName = L"depotwarden");

// A value as it is stored: whether it is there, its type and its raw data.
struct RegValue {
    bool present = false;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};
RegValue ReadRegValue(HKEY hRoot, const std::wstring& subKey, const wchar_t* pszName);

bool ReadRegString(HKEY hRoot, const std::wstring& subKey, const wchar_t* pszName, std::wstring& value);
bool ReadRegDword(HKEY hRoot, const std::wstring& subKey, const wchar_t* pszName, DWORD& value);
// Raw data and type of a value.
bool ReadRegRaw(HKEY hRoot, const std::wstring& subKey, const wchar_t* pszName, DWORD& type,
                std::vector<BYTE>& data);
bool WriteRegString(HKEY hRoot, const std::wstring& subKey, const wchar_t* pszName, const std::wstring& value);
bool WriteRegDword(HKEY hRoot, const std::wstring& subKey, const wchar_t* pszName, DWORD value);
bool WriteRegRaw(HKEY hRoot, const std::wstring& subKey, const wchar_t* pszName, DWORD type,
                 const void* pData, DWORD cb);
bool RegValueExists(HKEY hRoot, const std::wstring& subKey, const wchar_t* pszName);
bool RegKeyExists(HKEY hRoot, const std::wstring& subKey);
void DeleteRegValue(HKEY hRoot, const std::wstring& subKey, const wchar_t* pszName);
void DeleteRegTree(HKEY hRoot, const std::wstring& subKey);

}  // namespace testsupport
