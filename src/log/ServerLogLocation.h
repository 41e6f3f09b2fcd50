// Where the Subversion server writes its log (svnserve --log-file) in each run
// mode, and the folder that holds it.
//
//   Service  %ProgramData%\Depotwarden\svnserve.log: the service runs for
//            every user under its own account, so the log is machine-wide.
//            The folder gets rights of its own (ServiceLogFolderSddl).
//   Normal   %LOCALAPPDATA%\Depotwarden\svnserve.log: the server runs as the
//            user, so the log is the user's, with the rights of the profile.
#pragma once

#include <Afx.h>

enum ServerLogScope { ServerLogNormal, ServerLogService };

// The folder's rights in the Service scope, a protected DACL (nothing
// inherited from %ProgramData%, whose default lets every user create files
// and folders there):
//   SYSTEM          full control   the service writes the log
//   Administrators  full control   the program, elevated, rotates the logs
//   Users           read           anyone may read the log ("Open log")
//   the service's account (ServiceAccount.h)   read and write: svnserve
//                   creates the log and appends to it (no entry where the
//                   service runs as LocalSystem)
// all inherited by the files and folders in it. No entry lets an ordinary
// user create or change a file there, so nobody can plant a file or a link
// that the service would then append to.
CString ServiceLogFolderSddl();

// The log's path in the scope: the system's folder (SHGetFolderPathW, loaded
// from shfolder.dll, which Windows 2000 has too; CSIDL_COMMON_APPDATA or
// CSIDL_LOCAL_APPDATA) with "\Depotwarden\svnserve.log". Empty when the
// system names no such folder.
CString ServerLogPath(ServerLogScope scope);

// Makes the folder of strLogPath ready for the scope's log: creates it (in the
// Service scope with ServiceLogFolderSddl), or for an existing one checks that
// it is a real folder (no junction or link, which could send the service's
// writes elsewhere) and, in the Service scope, sets the rights again and takes
// it over from an owner other than SYSTEM, Administrators or TrustedInstaller;
// there the folder is opened once, without following a link, and checked and
// changed through that handle. Call it in the Service scope only with
// administrative rights, after the service manager has let the caller make
// its change, so that a refused or declined change leaves nothing. FALSE,
// with a sentence for the user in strProblem, when the folder cannot be used;
// the server must then run without --log-file, since svnserve refuses to start
// with a log file it cannot open.
BOOL PrepareServerLogFolder(ServerLogScope scope, const CString& strLogPath, CString& strProblem);

// The folder of the scheduled backup's logs in the Service mode, beside the
// service's log: %ProgramData%\Depotwarden\Backups. The backup runs as
// LocalService there, which may change what is in it (Modify); SYSTEM and
// Administrators have full control and Users may read, so the tray shows
// the run's log. Empty when the system names no such folder.
CString ServiceBackupLogFolder();
// Makes it ready, with the service's log folder above it, as
// PrepareServerLogFolder does in the Service scope (administrative rights).
BOOL PrepareServiceBackupLogFolder(CString& strProblem);

// Whether an existing log folder's owner may stay its owner: SYSTEM,
// Administrators or TrustedInstaller. Any other owner, the user who asks
// included (an unelevated process of that user could have made the folder),
// could change the folder's rights back, so PrepareServerLogFolder takes the
// folder over from it.
BOOL IsTrustedLogFolderOwner(PSID pOwner);

// The path as svnserve should get it on its command line. svnserve reads its
// arguments in the ANSI code page, so a path with a letter outside it (a user
// name in another script) would reach it changed; such a path is given in its
// short (8.3) form when the system has one that fits. FALSE when neither form
// fits; the server must then run without --log-file.
BOOL ServerArgumentPath(const CString& strPath, CString& strArgument);
// The same for a file or folder that exists (the repository root, the
// executable): its whole short form when the path does not fit. FALSE when
// neither form fits (short names are switched off on its volume).
BOOL ServerArgumentPathOfExisting(const CString& strPath, CString& strArgument);
