// The text registered for log-on: the program's own command line in which
// every double quote followed by a blank loses that one blank.
#pragma once

#include <Afx.h>

CString MakeAutostartCommandLine(const CString& strCommandLine);
