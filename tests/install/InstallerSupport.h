// The installed Depotwarden as the installer tests see it: where the
// installer puts things, running the installer and the uninstaller to their
// end, and starting, watching and stalling the installed program.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ChildProcess.h"

namespace installtest {

// The installer under test (built from this build's program).
std::wstring InstallerPath();
// The version the packages carry, e.g. "1.1.2.0".
std::wstring PackageVersion();

// Program Files of 32-bit programs (what the installer's $PROGRAMFILES is).
std::wstring ProgramFilesDir();
// <Program Files>\Depotwarden.
std::wstring InstallDir();
std::wstring InstalledExe();
std::wstring InstalledUninstaller();
// The all-users Start menu's Programs folder and the program's shortcut there.
std::wstring CommonProgramsDir();
std::wstring ShortcutPath();

// HKLM subkeys the installer and the program use.
extern const wchar_t kUninstallKey[];
// The event source of the backup runs.
extern const wchar_t kEventSourceKey[];
extern const wchar_t kRunKey[];
extern const wchar_t kRunValue[];

using testsupport::ChildProcess;

// Starts a command line with the given working folder (none: inherited); not
// Started() when it cannot be started.
ChildProcess Launch(const std::wstring& commandLine, const std::wstring& workingDir = std::wstring());

// Runs the installer with its arguments (e.g. L"/S") until it ends; its
// exit code, or ~0u when it did not start or did not end in time.
DWORD RunInstaller(const std::wstring& arguments, DWORD dwTimeoutMs = 120000);

// The uninstaller copies itself to the temporary folder, starts that copy
// and ends: this starts it and returns the copy (not Started() when the copy
// could not be found).
ChildProcess StartUninstaller(const std::wstring& arguments);
// StartUninstaller, then waits for the copy to end; its exit code or ~0u.
DWORD RunUninstaller(const std::wstring& arguments, DWORD dwTimeoutMs = 120000);

// The uninstaller's copies in the temporary folder (~nsu*.tmp) with the
// removals at the next boot that it registers for them: Windows would
// remove them when it restarts, a test prefix never does.
void RemoveUninstallerCopies();

// The target of a shell link (.lnk), empty when it cannot be read.
std::wstring ShortcutTarget(const std::wstring& linkPath);

// A string value of the exe's version block (e.g. L"ProductVersion").
std::wstring VersionString(const std::wstring& exePath, const wchar_t* pszName);

// Byte-for-byte equal files.
bool SameFileContent(const std::wstring& a, const std::wstring& b);
// Size in bytes, ~0ull when missing.
unsigned long long FileSize(const std::wstring& path);
bool FileExists(const std::wstring& path);
bool FolderExists(const std::wstring& path);

// Suspends every thread of process pid (it then answers no message);
// the number of threads suspended.
int SuspendProcess(DWORD pid);

}  // namespace installtest
