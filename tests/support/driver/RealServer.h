// The real Subversion server for Windows that this build made
// (tools/build-svnserve.sh, in build/mingw/svnserve): svnserve.exe and
// svnadmin.exe, placed where a test wants them; repositories made with the
// real svnadmin.exe; and the real Linux client's checkout, commit and log
// against a served repository.
#pragma once

#include <windows.h>

#include <string>

namespace testsupport {

// True when the build made both programs (a build without them skips the
// tests that need them).
bool HaveRealServer();
std::wstring RealServerExe();
std::wstring RealAdminExe();
// Copies svnserve.exe and svnadmin.exe into the folder.
bool PlaceRealServer(const std::wstring& folder);

// Runs the real svnadmin.exe with the arguments (the exe's path comes
// first), hidden, until it ends; its exit code (~0u when it did not start or
// end in time) and what it wrote to standard output and error.
DWORD RunRealAdmin(const std::wstring& arguments, std::string* pOutput = nullptr, DWORD dwTimeoutMs = 60000);

// `svnadmin create` of the repository at the full path with the real
// svnadmin.exe, and a svnserve.conf that lets anonymous users write (so the
// tests can commit). False with the reason in *pOutput.
bool CreateWritableRepository(const std::wstring& path, std::string* pOutput = nullptr);

// The Linux client against svn://127.0.0.1:port/repository: a checkout, a
// commit of a new file with the message, and `svn log`, which must show the
// message. False when a step failed; everything the client said goes to
// *pOutput.
bool CheckoutCommitLog(unsigned nPort, const std::string& repository, const std::string& message,
                       std::string* pOutput = nullptr);

// The youngest revision of the repository at the Windows path, read with the
// Linux svnlook from the files themselves; -1 when it cannot be read.
int YoungestRevision(const std::wstring& repositoryPath);

// The first bytes a client receives on 127.0.0.1:port (empty on failure).
std::string ReadGreeting(unsigned nPort, DWORD dwTimeoutMs = 5000);

}  // namespace testsupport
