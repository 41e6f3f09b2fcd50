#include "settings/RunKey.h"

#include <vector>

namespace {

HKEY s_hMachineRoot = nullptr;
HKEY s_hUserRoot = nullptr;

HKEY MachineRoot()
{
    return s_hMachineRoot != nullptr ? s_hMachineRoot : HKEY_LOCAL_MACHINE;
}

HKEY UserRoot()
{
    return s_hUserRoot != nullptr ? s_hUserRoot : HKEY_CURRENT_USER;
}

// Reads the value as text up to its first NUL. The size is asked first; when
// the value grows between the two calls, the read is tried again.
bool QueryRunText(HKEY hKey, CString& strText)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD dwType = 0;
        DWORD cbData = 0;
        LONG lResult = ::RegQueryValueExW(hKey, kRunValueName, nullptr, &dwType, nullptr, &cbData);
        if (lResult != ERROR_SUCCESS) return false;
        if (dwType != REG_SZ && dwType != REG_EXPAND_SZ) return false;

        // One spare character more than the data, so the text always ends
        // in a NUL even when the stored data has none (or an odd size).
        std::vector<wchar_t> buffer(cbData / sizeof(wchar_t) + 2, L'\0');
        DWORD cbBuffer = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
        lResult = ::RegQueryValueExW(hKey, kRunValueName, nullptr, &dwType,
                                     reinterpret_cast<BYTE*>(buffer.data()), &cbBuffer);
        if (lResult == ERROR_MORE_DATA) continue;
        if (lResult != ERROR_SUCCESS) return false;
        if (dwType != REG_SZ && dwType != REG_EXPAND_SZ) return false;
        strText = buffer.data();
        return true;
    }
    return false;
}

LONG DeleteRunValueIn(HKEY hKey)
{
    LONG lResult = ::RegDeleteValueW(hKey, kRunValueName);
    return lResult == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : lResult;
}

LONG SetRunValueIn(HKEY hKey, const CString& strText)
{
    const BYTE* pData = reinterpret_cast<const BYTE*>(strText.GetString());
    const DWORD cbData = static_cast<DWORD>((strText.GetLength() + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(hKey, kRunValueName, 0, REG_SZ, pData, cbData);
}

// Removes the value from a key of the root. A key that cannot be opened for
// writing counts as done when it does not hold the value (or does not exist).
LONG DeleteRunValueUnder(HKEY hRoot)
{
    CRegKey key;
    LONG lOpen = key.Open(hRoot, kRunSubKey, KEY_SET_VALUE);
    if (lOpen == ERROR_SUCCESS) return DeleteRunValueIn(key);
    if (lOpen == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    CRegKey readable;
    if (readable.Open(hRoot, kRunSubKey, KEY_QUERY_VALUE) == ERROR_SUCCESS &&
        ::RegQueryValueExW(readable, kRunValueName, nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND) {
        return ERROR_SUCCESS;
    }
    return lOpen;
}

}  // namespace

void SetRunKeyRoots(HKEY hMachineRoot, HKEY hUserRoot)
{
    s_hMachineRoot = hMachineRoot;
    s_hUserRoot = hUserRoot;
}

RunKeyScope ReadRunValue(CString& strText)
{
    strText.Empty();

    // The machine key is opened the way the writer opens it; a user without
    // full access may still read what an administrator registered.
    CRegKey machineKey;
    if (machineKey.Open(MachineRoot(), kRunSubKey, KEY_ALL_ACCESS) == ERROR_SUCCESS ||
        machineKey.Open(MachineRoot(), kRunSubKey, KEY_READ) == ERROR_SUCCESS) {
        if (QueryRunText(machineKey, strText)) return RunKeyMachine;
    }

    CRegKey userKey;
    if (userKey.Open(UserRoot(), kRunSubKey, KEY_READ) == ERROR_SUCCESS) {
        if (QueryRunText(userKey, strText)) return RunKeyUser;
    }

    strText.Empty();
    return RunKeyNone;
}

RunKeyScope WriteRunValue(const CString& strText, LONG* plMachineError)
{
    LONG lMachine = WriteMachineRunValue(strText);
    if (plMachineError != nullptr) *plMachineError = lMachine;
    if (lMachine == ERROR_SUCCESS) {
        // A per-user copy would start the program a second time at log-on.
        DeleteUserRunValue();
        return RunKeyMachine;
    }
    return WriteUserRunValue(strText) == ERROR_SUCCESS ? RunKeyUser : RunKeyNone;
}

LONG DeleteRunValue()
{
    LONG lMachine = DeleteMachineRunValue();
    LONG lUser = DeleteUserRunValue();
    return lMachine != ERROR_SUCCESS ? lMachine : lUser;
}

LONG WriteMachineRunValue(const CString& strText)
{
    // Opened with full access, never created: a user who may not change the
    // key gets ERROR_ACCESS_DENIED here rather than a half-written value.
    CRegKey machineKey;
    LONG lResult = machineKey.Open(MachineRoot(), kRunSubKey, KEY_ALL_ACCESS);
    if (lResult != ERROR_SUCCESS) return lResult;
    return SetRunValueIn(machineKey, strText);
}

LONG DeleteMachineRunValue()
{
    return DeleteRunValueUnder(MachineRoot());
}

LONG WriteUserRunValue(const CString& strText)
{
    CRegKey userKey;
    LONG lResult = userKey.Create(UserRoot(), kRunSubKey, KEY_SET_VALUE);
    if (lResult != ERROR_SUCCESS) return lResult;
    return SetRunValueIn(userKey, strText);
}

LONG DeleteUserRunValue()
{
    return DeleteRunValueUnder(UserRoot());
}
