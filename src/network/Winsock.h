// Winsock for the server checks (the greeting probe and the port check).
#pragma once

// Starts Winsock 2.2 once for the process; it is never cleaned up, since
// several parts of the program use it. FALSE when it is not available.
bool StartWinsock();
