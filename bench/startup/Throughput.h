// The served repositories' throughput seen by the real Linux client: a
// checkout of a repository of a few thousand files, and 20 `svn ls` at
// once. Each is timed inside the shell that runs the client, so the start of
// that shell from Wine is not counted.
#pragma once

#include <string>

namespace bench {

// Makes the repository `name` below the Linux folder of the root: nFiles
// small files in folders of a hundred, imported in one commit. False when
// svnadmin or svn failed.
bool MakeLargeRepository(const std::wstring& root, const std::string& name, int nFiles);

// Milliseconds of a checkout of svn://127.0.0.1:port/repository into a
// temporary folder (removed afterwards); -1 when it failed.
double TimeCheckout(unsigned port, const std::string& repository);

// Milliseconds until nClients `svn ls` of svn://127.0.0.1:port/repository,
// started together, have all succeeded; -1 when one failed.
double TimeParallelLs(unsigned port, const std::string& repository, int nClients);

}  // namespace bench
