// The texts the dialog shows the user, in one place.
#pragma once

namespace msg {

constexpr wchar_t kError[] = L"Error";
constexpr wchar_t kError1[] = L"Error 1";

constexpr wchar_t kSelectRoot[] = L"Please select directory of Subversion repository root.";
constexpr wchar_t kPortRange[] = L"Port number is 0 ~ 65535";
constexpr wchar_t kServerNotFound[] = L"svnserve.exe file not found.";
constexpr wchar_t kSelectServer[] = L"Select the svnserve.exe file.";
constexpr wchar_t kCannotOpenScm[] = L"Cannot open the SCM";
constexpr wchar_t kCannotCreateService[] = L"Cannot Create Service";
constexpr wchar_t kSuccessCreateService[] = L"Success Create Service";
constexpr wchar_t kFailDeleteService[] = L"Fail Delete Service";
constexpr wchar_t kCannotStartService[] = L"Cannot Start Service";
constexpr wchar_t kCannotStopService[] = L"Cannot Stop Service";

constexpr wchar_t kAutorunProgram[] = L"Automatically &run program when you log on";
constexpr wchar_t kAutorunService[] = L"Automatically &run service when Windows starts up";

constexpr wchar_t kTrayInitialTip[] = L"Subversion Depotwarden";

// Refusals and reports of our own.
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
constexpr wchar_t kServiceStartFailed[] = L"The svnserve service did not start.";
constexpr wchar_t kServiceStoppedDuringStart[] =
    L"The svnserve service stopped while starting (exit code %lu, service exit code %lu).";
constexpr wchar_t kServiceNotAnswering[] =
    L"The svnserve service did not answer on port %u within %lu seconds.";
constexpr wchar_t kServerOutputHeading[] = L"\r\n\r\nThe server reported:\r\n";

// Balloon notifications.
constexpr wchar_t kBalloonTitle[] = L"Subversion server stopped";
constexpr wchar_t kBalloonProcessEnded[] = L"svnserve ended unexpectedly (exit code %lu).";
constexpr wchar_t kBalloonServiceEnded[] =
    L"The svnserve service stopped unexpectedly (exit code %lu, service exit code %lu).";

}  // namespace msg
