// The program's per-user settings while the benchmark runs: what was stored
// before is put back afterwards, so the benchmark can set its own root,
// port and server path.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace bench {

class SettingsScope {
public:
    // Remembers every value of HKCU\Software\<vendor>\depotwarden\Settings.
    SettingsScope();
    // Removes the values the benchmark stored and restores the remembered ones.
    ~SettingsScope();
    SettingsScope(const SettingsScope&) = delete;
    SettingsScope& operator=(const SettingsScope&) = delete;

    bool StoreString(const wchar_t* pszName, const std::wstring& value) const;
    bool StoreDword(const wchar_t* pszName, DWORD value) const;

private:
    struct Value {
        std::wstring name;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::vector<Value> m_saved;
    bool m_bKeyExisted = false;
};

}  // namespace bench
