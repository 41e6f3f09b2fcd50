// The texts the dialog shows the user, in one place; the server's reasons
// are in common/ServerMessages.h, the users
// and backups dialogs' in their rooms.
#pragma once

#include "common/ServerMessages.h"

namespace msg {

constexpr wchar_t kError1[] = L"Error 1";

constexpr wchar_t kSelectRoot[] = L"Please select directory of Subversion repository root.";
constexpr wchar_t kPortRange[] = L"Port number is 0 ~ 65535";
constexpr wchar_t kServerNotFound[] = L"svnserve.exe file not found.";
constexpr wchar_t kSelectServer[] = L"Select the svnserve.exe file.";
constexpr wchar_t kSuccessCreateService[] = L"Success Create Service";
constexpr wchar_t kCannotStartService[] = L"Cannot Start Service";
constexpr wchar_t kCannotStopService[] = L"Cannot Stop Service";

constexpr wchar_t kAutorunProgram[] = L"Automatically &run program when you log on";
constexpr wchar_t kAutorunService[] = L"Automatically &run service when Windows starts up";

constexpr wchar_t kTrayInitialTip[] = L"Subversion Depotwarden";

// Tray tips; the running and starting ones are followed by the repository root.
constexpr wchar_t kTipRunning[] = L"SVNSERVE is Running, Repository : ";
constexpr wchar_t kTipStopped[] = L"SVNSERVE is Stopped";
constexpr wchar_t kTipStarting[] = L"SVNSERVE is Starting, Repository : ";
constexpr wchar_t kTipStopping[] = L"SVNSERVE is Stopping";
constexpr wchar_t kTipServiceRunning[] = L"SVNSERVE service is Running, Repository : ";
constexpr wchar_t kTipServiceStopped[] = L"SVNSERVE service is Stopped";
constexpr wchar_t kTipServiceStarting[] = L"SVNSERVE service is Starting, Repository : ";
constexpr wchar_t kTipServiceStopping[] = L"SVNSERVE service is Stopping";

// The tray menu's log and address, and the balloons after a start.
constexpr wchar_t kNoLogYet[] = L"The Subversion server has not written a log yet:\r\n%ls";
constexpr wchar_t kLogNotOpened[] = L"The log %ls could not be opened.";
constexpr wchar_t kNoAddress[] = L"There is no address to give: the port field holds no valid port.";
constexpr wchar_t kWarning[] = L"Warning";
constexpr wchar_t kServiceBeingRemoved[] =
    L"The svnserve service is being removed. Windows finishes that once the Services console, and any other "
    L"program that holds the service open, is closed, or at the next restart. Until then the server runs in "
    L"the Normal mode.";
constexpr wchar_t kRunValueStays[] =
    L"Depotwarden still starts at every user's log-on: removing that registration needs administrative "
    L"rights.\r\n\r\n%ls";
constexpr wchar_t kFirewallTitle[] = L"Other computers are blocked";
constexpr wchar_t kFirewallMissing[] =
    L"Windows Firewall has no rule that lets svnserve.exe in, so clients on other computers cannot connect. "
    L"Choose \"Allow through the firewall\" in the tray menu.";
constexpr wchar_t kFirewallAdded[] = L"Clients on other computers may now connect (private and domain networks).";
constexpr wchar_t kFirewallOtherProfiles[] =
    L"Windows Firewall lets svnserve.exe in on %ls networks only, and this computer is on a %ls network, so "
    L"clients on other computers cannot connect. If the network is a trusted one, make it private in Windows' "
    L"network settings.";
constexpr wchar_t kFirewallBlockedByRule[] =
    L"The Windows Firewall rule \"%ls\" blocks svnserve.exe on %ls networks, and a block rule wins over every "
    L"rule that allows, so clients on other computers cannot connect. Choose \"Allow through the firewall\" in "
    L"the tray menu.";
constexpr wchar_t kFirewallStillBlocked[] =
    L"The Windows Firewall rule \"%ls\" still blocks svnserve.exe on %ls networks, so clients on other computers "
    L"cannot connect. Remove it in Windows Firewall's settings if it should go.";
constexpr wchar_t kFirewallRuleElsewhere[] =
    L"The Windows Firewall rule \"Depotwarden (svnserve)\" lets in another svnserve.exe than the one in use, so "
    L"clients on other computers cannot connect. Choose \"Allow through the firewall\" in the tray menu to move "
    L"it.";
constexpr wchar_t kRemoveBlockRule[] =
    L"The Windows Firewall rule \"%ls\" blocks %ls.\r\n\r\nWindows makes such a rule when its question "
    L"whether the program may accept connections is cancelled. A block rule wins over every rule that allows, "
    L"so while it is there clients on other computers cannot connect.\r\n\r\nRemove the rule \"%ls\"?";
constexpr wchar_t kAccessTitle[] = L"Who may commit";
constexpr wchar_t kLogProblemTitle[] = L"The server runs without a log";

// A new repository, offered by Start for a root without one and by the tray menu.
constexpr wchar_t kNoRepositoryInRoot[] =
    L"The folder %ls holds no Subversion repository yet.\r\n\r\nCreate a repository in it now?";
constexpr wchar_t kAdminNotFound[] =
    L"svnadmin.exe was not found beside Depotwarden or beside svnserve.exe, so no repository can be created here.";
constexpr wchar_t kRepositoryCreated[] = L"The repository %ls has been created.";
constexpr wchar_t kRepositoryAddress[] = L"\r\n\r\nClients reach it at %ls while the server runs.";

// Backups.
constexpr wchar_t kBackupBalloonTitle[] = L"Backup";

}  // namespace msg
