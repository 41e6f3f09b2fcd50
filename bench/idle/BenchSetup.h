// The world the program is measured in: a temporary folder with copies of
// depotwarden.exe and the stand-in svnserve.exe, a repository root made by
// the real svnadmin, the program's settings stored so that it starts the
// server at once and hides into the tray, and the "svnserve" service for the
// Service run mode. Everything is removed again afterwards.
#pragma once

#include <windows.h>

#include <string>

struct BenchFolder {
    std::wstring folder;      // the temporary folder
    std::wstring appExe;      // its copy of depotwarden.exe
    std::wstring standinExe;  // its copy of the stand-in svnserve.exe
    std::wstring reposRoot;   // the repository root, with one repository "repo"
    unsigned port = 0;        // a port that was free
};

// Makes the folder and its content; false with a reason on failure.
bool PrepareFolder(BenchFolder& bench, const std::wstring& appSource, const std::wstring& standinSource,
                   std::wstring& error);
void RemoveFolder(const BenchFolder& bench);

// False (with a reason) when settings, a Run value or the service already
// exist: they belong to someone, and the benchmark would overwrite them.
bool CheckNothingInstalled(std::wstring& error);
// The settings of the program: root, port, the stand-in as the server and
// autostart on.
bool StoreSettings(const BenchFolder& bench, std::wstring& error);
// Removes the settings and the Run values the program wrote.
void RemoveSettings();

// The "svnserve" service of the folder's stand-in, root and port.
bool CreateBenchService(const BenchFolder& bench);
// Sends the service the stop control without waiting for it to stop.
bool SendServiceStop();

// Starts a program; the caller closes the handles.
bool Launch(const std::wstring& commandLine, const std::wstring& directory, PROCESS_INFORMATION& pi);
// Waits until the port greets like svnserve; false when the time is up.
bool WaitForGreeting(unsigned nPort, DWORD dwTimeoutMs);
// Waits until nothing accepts connections on the port; false when the time is up.
bool WaitForPortClosed(unsigned nPort, DWORD dwTimeoutMs);
