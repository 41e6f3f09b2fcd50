// The two ways the stand-in serves: in the foreground (-d) and as a Windows
// service of its own process (--service). Both return the process exit code.
#pragma once

#include "StandinFiles.h"
#include "StandinOptions.h"

int RunDaemon(const StandinOptions& options, const StandinBehaviour& behaviour);
int RunService(const StandinOptions& options, const StandinBehaviour& behaviour);

// The line an unreadable mode file produces on standard error.
std::string InvalidBehaviourText(const StandinBehaviour& behaviour);
