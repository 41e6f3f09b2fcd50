// The files beside the stand-in's executable: the start log that tests read
// back and the mode file that asks for a failure. The executable's folder is
// used because a service runs under services.exe with another environment.
#pragma once

#include <string>

// Folder of the running executable, with a trailing backslash.
std::wstring ExecutableFolder();

// Appends the command line as one UTF-8 line to svnserve-standin.log. Safe
// against other instances appending at the same time.
void LogCommandLine(const std::wstring& commandLine);

struct StandinBehaviour {
    enum Kind { Normal, Silent, Exit, Delay, Invalid } kind = Normal;
    int exitCode = 0;         // Exit
    std::string exitText;     // Exit: the line for standard error (UTF-8)
    unsigned long delayMs = 0;  // Delay
    std::string invalidLine;  // Invalid: the first line as found
};

// Reads the first line of svnserve-standin.mode; Normal when there is none.
StandinBehaviour ReadBehaviour();
