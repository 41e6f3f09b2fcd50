// Quoting for Windows command lines, shared by every command line the
// program builds: the server's and the one registered for log-on.
#pragma once

#include "AfxString.h"

// Returns the argument enclosed in double quotes, with backslashes doubled
// where they precede a quote (inside or at the end) and embedded quotes escaped,
// so that CommandLineToArgvW and the C runtime read back exactly the text.
// A file path (no quote, no trailing backslash) comes back merely enclosed,
// which is also how the program's own name is read, without escapes.
CString QuoteCommandLineArgument(const CString& strArgument);
