// Paths between the Windows view and the Linux view of a Wine prefix.
//
// Under Wine, kernel32 exports wine_get_unix_file_name and
// wine_get_dos_file_name; both are looked up at run time, so a program using
// these functions still loads on real Windows, where they simply fail.
#pragma once

#include <string>

// True when the program runs under Wine (the path-mapping exports exist).
bool IsRunningUnderWine();

// The Linux path of a Windows path ("C:\x" -> "/home/u/.wine/dosdevices/c:/x",
// "Z:\tmp" -> "/tmp"), UTF-8 encoded. The last component need not exist.
// Empty when not under Wine or when the path cannot be mapped.
std::string UnixPathOf(const std::wstring& windowsPath);

// The Windows path of an absolute Linux path ("/tmp/a" -> "Z:\tmp\a", or
// "\\?\unix\tmp\a" when no drive letter maps it). Empty when not under Wine or
// when the path cannot be mapped.
std::wstring WindowsPathOf(const std::string& unixPath);

// UTF-8 <-> UTF-16 conversions used by the Linux helpers.
std::string Utf8Of(const std::wstring& text);
std::wstring WideOfUtf8(const std::string& text);
