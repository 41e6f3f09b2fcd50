// The texts the backups dialog shows the user.
#pragma once

#include "common/ServerMessages.h"

namespace msg {

constexpr wchar_t kBackupSameVolume[] =
    L"Warning: this folder is on the same disk as the repositories; a failure of that disk loses both.";
// This note and the next differ in the account the task runs as, and so in whether someone must be
// logged on.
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
// Takes one unsigned long, printed as eight hex digits with leading zeros: the value 5 shows as
// 0x00000005.
constexpr wchar_t kBackupTaskNotRegistered[] =
    L"The Task Scheduler did not take the backup task (error 0x%08lX). The schedule was not changed.";
constexpr wchar_t kBackupTaskNotRemoved[] =
    L"The Task Scheduler did not remove the backup task (error 0x%08lX). The schedule was not changed.";

// Restore: the question (the copy, what happens to the server, where the
// repository there now goes) and how it went.
constexpr wchar_t kRestoreQuestion[] = L"Restore the repository \"%s\" from its copy in %s (revision %ld)?";
// Asked with the server running. The promise holds for a failed restore too, since AfterRestore
// starts the server on either outcome.
constexpr wchar_t kRestoreServerStops[] = L"The server is stopped meanwhile and started again afterwards.";
constexpr wchar_t kRestoreServerStopped[] = L"The server is not running; it stays stopped.";
// Put in the question, with the name computed beforehand. kRestoreMovedAside tells afterwards
// where the repository really went, from the result.
constexpr wchar_t kRestoreMovesAside[] =
    L"The repository there now is not deleted: it is moved aside to\r\n%s";
// Takes the place of kRestoreMovesAside when the path in the root is missing.
constexpr wchar_t kRestoreNothingThere[] = L"The root holds no repository of that name now; the copy is put there.";
constexpr wchar_t kRestoreStopping[] = L"Stopping the server...";
constexpr wchar_t kRestoreStarting[] = L"Starting the server again...";
// Ends the operation before any restore is begun; the server's reason, if there is one, follows
// after a blank line.
constexpr wchar_t kRestoreNotStopped[] = L"The server could not be stopped, so nothing was restored.";
// Used as the second %s of kRestoreFailed, so the user reads: The repository "x" was not restored:
// The restore could not be started; nothing was changed.
constexpr wchar_t kRestoreNotQueued[] = L"The restore could not be started; nothing was changed.";
// The %ld is the revision the restore reports in its result, not the one shown in the question.
constexpr wchar_t kRestoreSucceeded[] =
    L"The repository \"%s\" was restored from the backup at revision %ld and passed its check.";
constexpr wchar_t kRestoreFailed[] = L"The repository \"%s\" was not restored: %s";
constexpr wchar_t kRestoreMovedAside[] = L"The repository that was there is now in\r\n%s";
// Shown only when the restore failed and the result names no place the old repository was moved
// to.
constexpr wchar_t kRestoreLeftAsItWas[] = L"The repository in the root was left as it was.";
constexpr wchar_t kRestoreServerStarted[] = L"The server was started again.";
constexpr wchar_t kRestoreServerNotStarted[] = L"The server was not started again.";
constexpr wchar_t kRestoreFinished[] = L"Restored.";
// The short line left in the progress field, also when the server could not be stopped; the
// message box carries the details.
constexpr wchar_t kRestoreEndedBadly[] = L"The restore failed.";

}  // namespace msg
