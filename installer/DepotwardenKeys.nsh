; Names the installer and the uninstaller share with the program.
!ifndef DW_KEYS_NSH
!define DW_KEYS_NSH

; The Add/Remove Programs entry.
!define DW_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Depotwarden"
; The event source of the backup runs (backup/BackupEventLog.h).
!define DW_EVENT_SOURCE_KEY "SYSTEM\CurrentControlSet\Services\EventLog\Application\Depotwarden"
; The scheduled backup's task (src/schedule/BackupTask.h).
!define DW_BACKUP_TASK "Depotwarden backup"
; The program's autostart entry (src/settings/RunKey.cpp): a value of this
; name under HKLM, or under HKCU without administrative rights.
!define DW_RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define DW_RUN_VALUE "depotwarden"
; The service the program creates in its Service run mode.
!define DW_SERVICE_NAME "svnserve"
; The program's main dialog: the dialog class and the caption of its template.
!define DW_DIALOG_CLASS "#32770"
!define DW_DIALOG_CAPTION "Depotwarden"
; ID_TRAY_EXIT (src/res/resource.h): the tray menu's Exit, which ends the program.
!define DW_EXIT_COMMAND 32772
; IDC_START: a control only the main dialog has, which tells it from the
; program's message boxes (whose caption, the program's name, FindWindow
; matches too, ignoring case).
!define DW_MAIN_DIALOG_CONTROL 1005

!endif
