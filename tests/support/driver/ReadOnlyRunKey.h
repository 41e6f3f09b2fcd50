// A stand-in for HKEY_LOCAL_MACHINE as a standard user sees it: a key of the
// test's own (under HKEY_CURRENT_USER) with the Run subkey that this user may
// read but not change, by the key's real DACL. Under Wine every user may
// write HKEY_LOCAL_MACHINE, but Wine does check a key's DACL. Hand Root() to
// SetRunKeyRoots as the machine root.
//
//     testsupport::ReadOnlyRunKey machine(L"\"C:\\Old\\depotwarden.exe\"");
//     SetRunKeyRoots(machine.Root(), nullptr);
//     EXPECT_EQ(ERROR_ACCESS_DENIED, DeleteRunValue());
#pragma once

#include <windows.h>

#include <string>

namespace testsupport {

class ReadOnlyRunKey {
public:
    // The Run subkey holds the "depotwarden" value with this text, unless null.
    explicit ReadOnlyRunKey(const wchar_t* pszValue = nullptr);
    // Gives the rights back and removes the keys.
    ~ReadOnlyRunKey();
    ReadOnlyRunKey(const ReadOnlyRunKey&) = delete;
    ReadOnlyRunKey& operator=(const ReadOnlyRunKey&) = delete;

    // False when the key could not be made read-only.
    bool Ok() const { return m_bOk; }
    HKEY Root() const { return m_hRoot; }
    // The Run key's path under HKEY_CURRENT_USER, for reading it back.
    std::wstring RunKeyPath() const;

    // Makes the Run key writable again (an administrator's view), or read-only.
    bool SetWritable(bool bWritable);

private:
    std::wstring m_path;
    HKEY m_hRoot = nullptr;
    bool m_bOk = false;
};

}  // namespace testsupport
