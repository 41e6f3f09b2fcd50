// Whether the server executable can be launched. The probe really launches it,
// hidden and without arguments, and keeps nothing of it; only "file not found"
// counts as absent.
#pragma once

#include <Afx.h>

BOOL ProbeServerExecutable(const CString& strPath);
