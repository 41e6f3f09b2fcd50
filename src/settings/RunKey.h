// The Run value "depotwarden" that makes Windows start the program at log-on.
// It is registered machine-wide (HKEY_LOCAL_MACHINE) where the user may write
// there, otherwise for the user alone (HKEY_CURRENT_USER), under the same
// subkey and value name.
#pragma once

#include <Afx.h>

constexpr wchar_t kRunSubKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValueName[] = L"depotwarden";

enum RunKeyScope { RunKeyNone, RunKeyMachine, RunKeyUser };

// Reads the value whole, whatever its length, up to its first NUL: the
// machine-wide one first, then the user's. Returns where it was found
// (RunKeyNone, with an empty text, when it is in neither or unreadable).
RunKeyScope ReadRunValue(CString& strText);

// Writes the value machine-wide (key opened with KEY_ALL_ACCESS, never
// created); when that key cannot be opened or written, for the user instead.
// When it lands in the machine-wide key, a per-user copy is removed, so one
// log-on does not start the program twice. Returns where it was written.
RunKeyScope WriteRunValue(const CString& strText);

// Removes the value from both keys where that is allowed; a missing value is
// no error.
void DeleteRunValue();

// The registry roots used; tests point them at keys of their own.
void SetRunKeyRoots(HKEY hMachineRoot, HKEY hUserRoot);
