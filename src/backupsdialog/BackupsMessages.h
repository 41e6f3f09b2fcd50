// The texts the backups dialog shows the user.
#pragma once

#include "common/ServerMessages.h"

namespace msg {

constexpr wchar_t kBackupSameVolume[] =
    L"Warning: this folder is on the same disk as the repositories; a failure of that disk loses both.";
constexpr wchar_t kBackupScheduleNote[] =
    L"Windows' Task Scheduler runs the backup as you, also when Depotwarden is not running.";
constexpr wchar_t kBackupScheduleNoteService[] =
    L"Windows' Task Scheduler runs the backup as the Local Service account, also when nobody is logged on. "
    L"Setting the schedule asks for an administrator.";
constexpr wchar_t kBackupNoFolder[] = L"Choose the folder the backups go to.";
constexpr wchar_t kBackupNotStarted[] = L"The backup could not be started.";
constexpr wchar_t kBackupCancelling[] = L"Cancelling...";
constexpr wchar_t kBackupCancelled[] = L"Cancelled.";
constexpr wchar_t kBackupFinished[] = L"Finished: every repository copied and checked.";
constexpr wchar_t kBackupTimeFormat[] = L"Give the time of the daily backup as HH:MM, for example 02:00.";
constexpr wchar_t kBackupInsideRoot[] =
    L"The backup folder must not be the repository root, lie inside it or hold it.";
constexpr wchar_t kBackupTaskNotRegistered[] =
    L"The Task Scheduler did not take the backup task (error 0x%08lX). The schedule was not changed.";
constexpr wchar_t kBackupTaskNotRemoved[] =
    L"The Task Scheduler did not remove the backup task (error 0x%08lX). The schedule was not changed.";

}  // namespace msg
