// The texts the server controllers give as reasons, in one place. The dialog
// shows them as they are.
#pragma once

namespace msg {

// The caption of the program's error boxes.
constexpr wchar_t kError[] = L"Error";

constexpr wchar_t kCannotOpenScm[] = L"Cannot open the SCM";
constexpr wchar_t kCannotCreateService[] = L"Cannot Create Service";
constexpr wchar_t kFailDeleteService[] = L"Fail Delete Service";

constexpr wchar_t kRootHasQuote[] =
    L"The repository root must not contain a double quote (\").";
constexpr wchar_t kCommandLineTooLong[] =
    L"The repository root is too long: the server's command line would have %d characters, "
    L"and at most %d fit.";
constexpr wchar_t kPortInUse[] = L"Port %u is already in use by %ls.\r\n\r\nChoose another port or stop that program.";
constexpr wchar_t kProcessNotCreated[] = L"The Subversion server could not be started.\r\n\r\n%ls";
constexpr wchar_t kServerEndedAtOnce[] = L"The Subversion server ended at once (exit code %lu).";
constexpr wchar_t kServerDidNotAnswer[] =
    L"The Subversion server did not answer on port %u within %lu seconds.";
constexpr wchar_t kServerBusy[] = L"The Subversion server is starting or stopping; try again when it has done so.";
constexpr wchar_t kServerNotStopped[] = L"The Subversion server could not be stopped.";
constexpr wchar_t kServiceStartFailed[] = L"The svnserve service did not start.";
constexpr wchar_t kServiceStoppedDuringStart[] =
    L"The svnserve service stopped while starting (exit code %lu, service exit code %lu).";
constexpr wchar_t kServiceNotAnswering[] =
    L"The svnserve service did not answer on port %u within %lu seconds.";
constexpr wchar_t kServiceStopRefused[] = L"The svnserve service did not take the request to stop.";
constexpr wchar_t kServiceNotStopped[] = L"The svnserve service did not stop within %lu seconds.";
constexpr wchar_t kServiceStillStopping[] =
    L"The svnserve service is still stopping after %lu seconds; try again when it has stopped.";
constexpr wchar_t kServiceNoExecutable[] =
    L"No svnserve.exe is known for the svnserve service: choose Normal and then Service again to pick it.";
constexpr wchar_t kServiceNotChanged[] = L"The svnserve service's configuration could not be changed.";
constexpr wchar_t kRootMissing[] = L"The repository root %ls does not exist or is not a folder.";
constexpr wchar_t kServiceLogHeading[] = L"\r\n\r\nThe server's log says:\r\n";
constexpr wchar_t kRunValueNotRemoved[] =
    L"The program's registration to start at every user's log-on could not be removed.";
constexpr wchar_t kFirewallRuleNotAdded[] = L"The Windows Firewall rule for the Subversion server could not be added.";
constexpr wchar_t kFirewallRuleNotRemoved[] =
    L"The Windows Firewall rule for the Subversion server could not be removed.";
constexpr wchar_t kBlockRuleNotOurs[] =
    L"The Windows Firewall rule \"%ls\" was left alone: it is not a rule that blocks the Subversion server "
    L"Depotwarden runs. Remove it in Windows Firewall's settings if it should go.";
constexpr wchar_t kElevationDeclined[] =
    L"The administrator prompt was declined; nothing was changed.";
constexpr wchar_t kSafetyWarningCaption[] = L"Warning";
constexpr wchar_t kUnsafeServiceFiles[] =
    L"The service runs svnserve.exe and the repositories' hook scripts as %ls, but these accounts may change "
    L"the program, a hook script or a folder they are in:%ls\r\n\r\nAnyone who can change them can run "
    L"programs as the service. Go on anyway?";
constexpr wchar_t kUncheckedObject[] = L"(could not be checked: %ls)";
constexpr wchar_t kRootOnNetworkDrive[] =
    L"The repository root %ls is on a network drive. The service does not see the drives a user maps: it "
    L"may find no repositories there. Use a folder on a local disk. Go on anyway?";
constexpr wchar_t kRootOnSubstDrive[] =
    L"The repository root %ls is on a drive made with SUBST, which the service does not see (it is %ls). "
    L"Use the real folder. Go on anyway?";
constexpr wchar_t kRootIsUnc[] =
    L"The repository root %ls is a network path. The service reaches the network only as this computer, "
    L"which the share may not let in. Use a folder on a local disk. Go on anyway?";
constexpr wchar_t kServiceCreatorRightsNotGranted[] =
    L"The service was created, but you were not given the right to start and stop it yourself, so each "
    L"Start and Stop will ask for an administrator.\r\n\r\n%ls";
constexpr wchar_t kServiceRightsNotGranted[] =
    L"You could not be given the right to start and stop the svnserve service.";
constexpr wchar_t kFirewallProgramRefused[] =
    L"The Windows Firewall rule may only name the svnserve service's program or the svnserve.exe beside "
    L"Depotwarden, not %ls.";
constexpr wchar_t kServiceBeingDeleted[] =
    L"The svnserve service is being deleted; try again once it is gone (close the Services console or any "
    L"other program that holds it open).";
constexpr wchar_t kPathOutsideCodePage[] =
    L"%ls holds letters that svnserve.exe cannot be given on this system (they are not in its code page %u), "
    L"and it has no short name without them. Rename it or choose another.";
constexpr wchar_t kServerOutputHeading[] = L"\r\n\r\nThe server reported:\r\n";

// A new repository: the name's check, and svnadmin.exe's run.
constexpr wchar_t kNameEmpty[] = L"Enter a name for the new repository.";
constexpr wchar_t kNameHasBadCharacter[] =
    L"The name must be a single folder name: it cannot contain \\ / : * ? \" < > | or control characters.";
constexpr wchar_t kNameEndsBadly[] = L"The name cannot end with a dot or a space.";
constexpr wchar_t kNameReserved[] = L"%ls is a name Windows keeps for a device; choose another name.";
constexpr wchar_t kNameTooLong[] = L"The name is longer than %d characters.";
constexpr wchar_t kNameOutsideCodePage[] =
    L"The name holds letters that svnadmin.exe cannot be given on this system (they are not in its code page %u).";
constexpr wchar_t kNameTaken[] = L"%ls already exists; choose another name.";
constexpr wchar_t kRootNotCreated[] = L"The folder %ls could not be created.";
constexpr wchar_t kAdminNotStarted[] = L"svnadmin.exe could not be started.\r\n\r\n%ls";
constexpr wchar_t kRepositoryNotCreated[] =
    L"The repository %ls was not created: svnadmin.exe ended with exit code %lu.";
constexpr wchar_t kRepositoryNotMade[] = L"svnadmin.exe ended, but %ls is not a repository.";
constexpr wchar_t kRepositoryTimedOut[] =
    L"svnadmin.exe did not finish the repository %ls within %lu seconds and was stopped.";
constexpr wchar_t kRepositoryBusy[] = L"A repository is being created; try again when that is done.";
constexpr wchar_t kAdminOutputHeading[] = L"\r\n\r\nsvnadmin.exe reported:\r\n";

// Balloon texts of a server that stopped by itself.
constexpr wchar_t kBalloonTitle[] = L"Subversion server stopped";
constexpr wchar_t kBalloonProcessEnded[] = L"svnserve ended unexpectedly (exit code %lu).";
constexpr wchar_t kBalloonServiceEndedLog[] = L"The svnserve service stopped unexpectedly. Its log says:";
constexpr wchar_t kBalloonServiceEnded[] =
    L"The svnserve service stopped unexpectedly (exit code %lu, service exit code %lu).";

}  // namespace msg
