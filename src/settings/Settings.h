// Names of the per-user settings. They live in the application's registry
// profile, HKEY_CURRENT_USER\software\<vendor key>\<application name>\Settings,
// read and written through the application object's profile functions.
#pragma once

namespace settings {

constexpr wchar_t kSection[] = L"Settings";
constexpr wchar_t kRepositoryPath[] = L"RepositoryPath";  // REG_SZ: the repository root
constexpr wchar_t kListenPort[] = L"ListenPort";          // REG_SZ: the port field's text
constexpr wchar_t kServerPath[] = L"svnserve";            // REG_SZ: the picked svnserve.exe
constexpr wchar_t kAutorun[] = L"Autorun";                // REG_DWORD: non-zero when on

}  // namespace settings
