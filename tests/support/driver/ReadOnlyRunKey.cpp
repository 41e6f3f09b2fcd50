#include "ReadOnlyRunKey.h"

#include <sddl.h>

#include "Registry.h"
#include "settings/RunKey.h"

namespace testsupport {

ReadOnlyRunKey::ReadOnlyRunKey(const wchar_t* pszValue)
{
    m_path = L"Software\\DepotwardenTests\\ReadOnlyMachine-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
             std::to_wstring(::GetTickCount());
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr,
                          &m_hRoot, nullptr) != ERROR_SUCCESS) {
        m_hRoot = nullptr;
        return;
    }
    if (!RegKeyExists(HKEY_CURRENT_USER, RunKeyPath()) &&
        !WriteRegString(HKEY_CURRENT_USER, RunKeyPath(), L"other program", L"notepad.exe")) {
        return;
    }
    if (pszValue != nullptr && !WriteRegString(HKEY_CURRENT_USER, RunKeyPath(), kRunValueName, pszValue)) return;
    m_bOk = SetWritable(false);
}

ReadOnlyRunKey::~ReadOnlyRunKey()
{
    SetWritable(true);
    if (m_hRoot != nullptr) ::RegCloseKey(m_hRoot);
    DeleteRegTree(HKEY_CURRENT_USER, m_path);
}

std::wstring ReadOnlyRunKey::RunKeyPath() const
{
    return m_path + L"\\" + kRunSubKey;
}

bool ReadOnlyRunKey::SetWritable(bool bWritable)
{
    // Protected, so nothing is inherited from the parent key; the owner may
    // always change the DACL again.
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(bWritable ? L"D:P(A;;KA;;;WD)" : L"D:P(A;;KR;;;WD)",
                                                                 SDDL_REVISION_1, &pDescriptor, nullptr)) {
        return false;
    }
    HKEY hKey = nullptr;
    bool bDone = ::RegOpenKeyExW(HKEY_CURRENT_USER, RunKeyPath().c_str(), 0, WRITE_DAC, &hKey) == ERROR_SUCCESS &&
                 ::RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION, pDescriptor) == ERROR_SUCCESS;
    if (hKey != nullptr) ::RegCloseKey(hKey);
    ::LocalFree(pDescriptor);
    return bDone;
}

}  // namespace testsupport
