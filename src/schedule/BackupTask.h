// The task "Depotwarden backup" in Windows' Task Scheduler (2.0, ITaskService,
// Windows Vista and later): it runs `"<exe>" --backup` daily at a time, so the
// backups run whether the tray program runs or not. Windows 2000 and XP have
// only the 1.0 interface; there the schedule is not offered.
//
// The account:
//   Normal   the user, with the interactive token (logon type
//            TASK_LOGON_INTERACTIVE_TOKEN): no password is stored, and the run
//            reads the user's settings and repositories as the user; it runs
//            only while the user is logged on.
//   Service  NT AUTHORITY\LocalService (S-1-5-19, TASK_LOGON_SERVICE_ACCOUNT):
//            it runs when nobody is logged on, with no more than the rights
//            it is given on the root (read) and the backup folder (modify).
//            The service's own account (NT SERVICE\...) cannot run a task,
//            and SYSTEM could do anything with what a user left in either
//            folder. That account has no settings of the user, so the root
//            and the folder travel on the command line:
//            `"<exe>" --backup --root "<root>" --destination "<folder>"`.
#pragma once

#include <Afx.h>

constexpr wchar_t kBackupTaskName[] = L"Depotwarden backup";

enum class BackupTaskAccount { CurrentUser, LocalService };

struct BackupTaskDefinition {
    CString strCommand;    // the action's program, quoted by the command-line rules
    CString strArguments;  // "--backup" (with the root and folder for LocalService)
    WORD wHour = 2;
    WORD wMinute = 0;
    BackupTaskAccount account = BackupTaskAccount::CurrentUser;
    // As read back from the scheduler.
    int nLogonType = 0;    // TASK_LOGON_TYPE
    CString strUserId;
    CString strStartBoundary;
    int nDaysInterval = 0;
    bool bEnabled = false;
};

// The definition this program registers for its own executable. The root
// and the backup folder go on the command line when they are given (each
// quoted by the command-line rules), as the LocalService task needs them.
BackupTaskDefinition MakeBackupTask(const CString& strExecutable, WORD wHour, WORD wMinute,
                                    BackupTaskAccount account, const CString& strRoot = CString(),
                                    const CString& strDestination = CString());

// The command mode's switches for the root and the backup folder.
constexpr wchar_t kBackupRootSwitch[] = L"--root";
constexpr wchar_t kBackupDestinationSwitch[] = L"--destination";

// The command line the scheduler starts: the command, a blank, the arguments.
CString BackupTaskCommandLine(const BackupTaskDefinition& task);

// The task's XML as it is registered: a daily calendar trigger from today
// at the local time, the account's principal, the command and its
// arguments, and the settings (a missed run starts when the machine is on
// again; at most 12 hours).
CString BackupTaskXml(const BackupTaskDefinition& task);

// Reads a task's XML as the scheduler keeps it (Exec/Command, Arguments, the
// first trigger's StartBoundary and DaysInterval, the principal's UserId and
// LogonType); false when it has no command or start.
bool ParseBackupTaskXml(const CString& strXml, BackupTaskDefinition& task);

// Why this Windows cannot have the task; empty when it can (Vista and later).
CString BackupScheduleUnavailableReason();

// The registration with the Task Scheduler, in the root folder. Every call
// opens COM and the scheduler for itself; HRESULTs as the scheduler gave them.
class IBackupTaskScheduler {
public:
    virtual ~IBackupTaskScheduler() = default;
    // Creates or replaces the task.
    virtual HRESULT Register(const BackupTaskDefinition& task) = 0;
    // S_FALSE when there is no such task; E_UNEXPECTED when the scheduler
    // gives back a definition without its command or trigger (Wine's keeps
    // only the registration info and the settings of a definition).
    virtual HRESULT Read(BackupTaskDefinition& task) = 0;
    // S_FALSE when there was none.
    virtual HRESULT Remove() = 0;
};

// The scheduler in use: the system's unless a test installed another.
IBackupTaskScheduler& BackupTaskScheduler();
// Installs a replacement (null restores the system's); for tests.
void SetBackupTaskScheduler(IBackupTaskScheduler* pScheduler);

class CTaskScheduler2 : public IBackupTaskScheduler {
public:
    HRESULT Register(const BackupTaskDefinition& task) override;
    HRESULT Read(BackupTaskDefinition& task) override;
    HRESULT Remove() override;
};
