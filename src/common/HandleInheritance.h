// Every child process the program starts inherits all inheritable handles
// of the moment. A pipe end made inheritable for one child is held, while
// another child starts, by that child too; the pipe then ends only when
// both have ended (a backup tool's output waited for until the server
// exits, say). Whoever has an inheritable handle open, from its creation to
// the close after CreateProcess, holds this lock.
#pragma once

#include <mutex>

std::mutex& HandleInheritanceLock();
