// The text registered for log-on: the program's own file by its full, long
// path, quoted, and nothing else. How this start was made (a relative or
// short path, a bare name typed in a console, arguments) does not matter:
// at log-on the shell must find the file from nowhere in particular.
#pragma once

#include <Afx.h>

// The command line for the program file at strProgramPath: its long form
// (8.3 parts spelt out; the path as given when the file cannot be asked),
// quoted by the command-line rules.
CString MakeAutostartCommandLine(const CString& strProgramPath);

// The command line for this process's own executable file.
CString ProgramAutostartCommandLine();
