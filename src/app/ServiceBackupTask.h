// The elevated run's part in the Service mode's scheduled backup: the task
// "Depotwarden backup" as LocalService for this program, with that account's
// rights on the two folders, and its removal.
#pragma once

#include "elevation/ElevatedOperations.h"

// The rights LocalService gets: read on the root (the run only reads the
// repositories), Modify on the backup folder; both inherited, the entries
// there are kept.
constexpr DWORD kBackupAccountRootRights = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
constexpr DWORD kBackupAccountDestinationRights =
    FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;

// Checks the folders again (ServiceBackup.h) and that each is reached by its
// own name (no link on the way, held open meanwhile so that it cannot be
// swapped), checks svnadmin.exe beside strProgram like the program itself,
// prepares the record and the log folder, grants the rights and registers
// the task for strProgram, whose definition is then read back.
ElevatedResult RegisterServiceBackupTask(const BackupTaskSetup& setup, const CString& strProgram);
// Done also when there was none.
ElevatedResult RemoveServiceBackupTask();
