// The guard that keeps one copy of the program per log-on session: a named
// mutex in the session's namespace ("Local\<name>"). A copy that finds it
// already made, or made by a copy it may not open (an elevated copy's mutex
// seen from an unelevated one, or the reverse: ERROR_ACCESS_DENIED), is the
// second copy.
#pragma once

#include <Afx.h>

enum class InstanceClaim { First, AlreadyRunning };

// Claims the guard. The first copy keeps hGuard open until it ends: the open
// handle keeps the name alive for the next start in this session. Where the
// session namespace is unknown (a system without Terminal Services support
// that refuses the prefix), the plain name is used; where no mutex can be
// made at all, the copy runs unguarded as the first.
InstanceClaim ClaimSingleInstance(LPCWSTR pszName, CHandle& hGuard);

// "Local\<name>".
CString SessionLocalName(LPCWSTR pszName);
