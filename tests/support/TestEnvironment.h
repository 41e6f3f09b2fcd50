// Where the test programs find the things they start.
#pragma once

#include <string>

namespace testenv {

// Folder of the running test program (Windows path, no trailing backslash).
std::wstring TestProgramDir();
// build/mingw, as a Windows path.
std::wstring BinaryDir();
// The real program, build/mingw/depotwarden.exe.
std::wstring DepotwardenExe();
// The stand-in svnserve.exe.
std::wstring StandinExe();
// The folder of the real svnserve.exe and svnadmin.exe that the build made
// (build/mingw/svnserve); empty when this build has none.
std::wstring RealServerDir();
// A new empty folder under the Wine temp folder, removed by the caller.
std::wstring MakeTempDir(const wchar_t* prefix);
// Removes a folder and everything in it.
void RemoveTree(const std::wstring& path);

}  // namespace testenv
