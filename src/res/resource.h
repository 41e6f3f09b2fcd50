// Resource and command identifiers of Depotwarden, shared by the resource
// script and the code. Every value is unique.
#pragma once

// Dialog templates
#define IDD_ABOUTBOX            100
#define IDD_MAIN_DIALOG         102
#define IDD_NEW_REPOSITORY      103

// Strings
#define IDS_ABOUTBOX            101

// Icons and the tray menu
#define IDR_MAINFRAME           128
#define IDR_TRAYMENU            129
#define IDI_RUNNING_HICOLOR     130
#define IDI_STOPPED_HICOLOR     131
#define IDI_RUNNING_16COLOR     132
#define IDI_STOPPED_16COLOR     133

// Controls of the main dialog
#define IDC_STOP                1002
#define IDC_BROWSE              1003
#define IDC_REPOSITORY          1004
#define IDC_START               1005
#define IDC_AUTORUN             1006
#define IDC_EXIT                1007
#define IDC_HIDE                1008
#define IDC_PORT                1009
#define IDC_HOMEPAGE            1010
#define IDC_MODE_NORMAL         1011
#define IDC_MODE_SERVICE        1012

// Controls of the new repository's dialog
#define IDC_NEWREPO_ROOT        1013
#define IDC_NEWREPO_NAME        1014

// The users and access dialog, and its password dialog (templates 300-349,
// controls 1300-1399, commands 32800-32819)
#define IDD_USERS               300
#define IDD_USER_PASSWORD       301
#define IDC_USERS_ROOT          1300
#define IDC_USERS_LIST          1301
#define IDC_USERS_ADD           1302
#define IDC_USERS_SETPASSWORD   1303
#define IDC_USERS_REMOVE        1304
#define IDC_USERS_ANONREAD      1305
#define IDC_USERS_AUTHWRITE     1306
#define IDC_USERS_REPOS         1307
#define IDC_USERS_RULE          1308
#define IDC_USERS_WRITERS       1309
#define IDC_USERS_TAKEOVER      1310
#define IDC_USERS_TODAY         1311
#define IDC_USERS_NOTE          1312
#define IDC_USERS_STATUS        1313
#define IDC_USERS_WRITERS_LABEL 1314
#define IDC_PASSWORD_NAME       1320
#define IDC_PASSWORD_FIRST      1321
#define IDC_PASSWORD_SECOND     1322
#define IDC_PASSWORD_GENERATE   1323
#define IDC_PASSWORD_COPY       1324
#define ID_TRAY_USERS           32800

// The backups' dialog and its controls
#define IDD_BACKUPS                 350
#define IDC_BACKUP_ROOT             1400
#define IDC_BACKUP_DESTINATION      1401
#define IDC_BACKUP_BROWSE           1402
#define IDC_BACKUP_VOLUME_WARNING   1403
#define IDC_BACKUP_DAILY            1404
#define IDC_BACKUP_TIME             1405
#define IDC_BACKUP_SCHEDULE_NOTE    1406
#define IDC_BACKUP_NOW              1407
#define IDC_BACKUP_CANCEL           1408
#define IDC_BACKUP_PROGRESS         1409
#define IDC_BACKUP_RESULTS          1410
#define IDD_RESTORE_PICK            351
#define IDC_BACKUP_RESTORE          1411
#define IDC_RESTORE_COPIES          1412

// System menu and tray menu commands
#define IDM_ABOUTBOX            0x0010
#define ID_TRAY_EXIT            32772
#define ID_TRAY_OPEN            32774
#define ID_TRAY_OPENLOG         32775
#define ID_TRAY_COPYADDRESS     32776
#define ID_TRAY_NEWREPOSITORY   32777
#define ID_TRAY_ALLOWFIREWALL   32778
#define ID_TRAY_BACKUPS         32820
#define ID_TRAY_LASTBACKUP      32821

// Callback message of the notification-area icon (WM_USER + 10)
#define WM_TRAYNOTIFY           1034
