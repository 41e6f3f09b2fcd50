// The listen-port text of the dialog: empty (the server's default port), or
// decimal digits only with a value from 0 to 65535. Anything else could carry
// further options into a server command line and is refused.
#pragma once

#include <Afx.h>

// The port the server's own default uses when no port is given.
constexpr unsigned kDefaultSvnPort = 3690;

BOOL IsValidListenPort(const CString& strPort);

// The port the server will listen on: the text's value, or 3690 when empty.
// Only meaningful for a text that IsValidListenPort accepts.
unsigned EffectiveListenPort(const CString& strPort);
