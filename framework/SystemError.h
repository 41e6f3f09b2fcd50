// The system's own text for an error code.
#pragma once

#include "AfxString.h"

// The message of FormatMessage for the code, without its trailing line break;
// "Error N" when the system has no text for it.
CString AfxFormatSystemError(DWORD dwError);
