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

// Writes the value machine-wide (key opened for writing, never created);
// when that key cannot be opened or written, for the user instead. When it
// lands in the machine-wide key, a per-user copy is removed, so one log-on
// does not start the program twice. Returns where it was written;
// *plMachineError (when given) gets the error of the machine-wide write
// (ERROR_SUCCESS, ERROR_ACCESS_DENIED for a user without the rights,
// ERROR_FILE_NOT_FOUND when the key is missing).
RunKeyScope WriteRunValue(const CString& strText, LONG* plMachineError = nullptr);

// Removes the value from both keys; a missing value or key is no error.
// Returns ERROR_SUCCESS when neither key holds the value any more, otherwise
// the error of the key that still holds it, the machine-wide one first
// (ERROR_ACCESS_DENIED: a machine-wide value that only an administrator may
// remove; the user's value is removed all the same).
LONG DeleteRunValue();

// One key alone; the same errors. The elevated run writes and removes only
// the machine-wide value (its own user's key may be another user's), and a
// copy that must not touch the machine-wide value for its own setting
// changes only the user's.
LONG WriteMachineRunValue(const CString& strText);
LONG DeleteMachineRunValue();
LONG WriteUserRunValue(const CString& strText);
LONG DeleteUserRunValue();

// The registry roots used; tests point them at keys of their own.
void SetRunKeyRoots(HKEY hMachineRoot, HKEY hUserRoot);
