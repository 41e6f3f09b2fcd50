// Names of the per-user settings. They live in the application's registry
// profile, HKEY_CURRENT_USER\software\<vendor key>\<application name>\Settings,
// read and written through the application object's profile functions.
#pragma once

namespace settings {

constexpr wchar_t kSection[] = L"Settings";
constexpr wchar_t kRepositoryPath[] = L"RepositoryPath";  // REG_SZ: the repository root
constexpr wchar_t kListenPort[] = L"ListenPort";          // REG_SZ: the port field's text
constexpr wchar_t kServerPath[] = L"svnserve";            // REG_SZ: the picked svnserve.exe
constexpr wchar_t kAutorun[] = L"Autorun";                // REG_DWORD: non-zero when on

// The backups: a section of their own, which also holds the record of the
// last run (backup/BackupRecord.h).
constexpr wchar_t kBackupSection[] = L"Backup";
constexpr wchar_t kBackupDestination[] = L"Destination";  // REG_SZ: the backup folder
constexpr wchar_t kBackupTime[] = L"Time";                // REG_SZ: HH:MM of the daily run; empty: off
// REG_SZ: the time and command line of the LocalService task this user had
// registered in the Service mode (so that an unchanged schedule asks for no
// administrator again); empty when the task is the user's own or none.
constexpr wchar_t kBackupServiceTask[] = L"Service task";

}  // namespace settings
