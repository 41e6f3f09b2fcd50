#include "server/ServerProbe.h"

#include <string>
#include <vector>

namespace {

// What a folder of the search holds under the name.
enum class Entry { None, File, Folder };

Entry EntryAt(const std::wstring& path)
{
    const DWORD dwAttributes = ::GetFileAttributesW(path.c_str());
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return Entry::None;
    return (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Entry::Folder : Entry::File;
}

// The text a "fill this buffer" call gives (GetSystemDirectoryW and its
// kin): they return the length needed when the buffer is too small.
template <class Call>
std::wstring TextOf(Call call)
{
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD dwLength = call(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (dwLength == 0) return std::wstring();
        if (dwLength < buffer.size()) return std::wstring(buffer.data(), dwLength);
        buffer.resize(dwLength + 1);
    }
}

std::wstring ProgramFolder()
{
    const std::wstring path = AfxGetModuleFileName().Str();
    const size_t nSlash = path.find_last_of(L'\\');
    return nSlash == std::wstring::npos ? std::wstring() : path.substr(0, nSlash);
}

// The folders of the search, in process creation's order. The current folder
// drops out for a name without a backslash when the environment holds
// NoDefaultCurrentDirectoryInExePath (Vista and later honour it).
std::vector<std::wstring> SearchFolders(const std::wstring& name)
{
    std::vector<std::wstring> folders;
    folders.push_back(ProgramFolder());
    const bool bSkipCurrent = name.find(L'\\') == std::wstring::npos &&
                              ::GetEnvironmentVariableW(L"NoDefaultCurrentDirectoryInExePath", nullptr, 0) != 0;
    if (!bSkipCurrent) {
        folders.push_back(TextOf([](LPWSTR p, DWORD n) { return ::GetCurrentDirectoryW(n, p); }));
    }
    folders.push_back(TextOf([](LPWSTR p, DWORD n) { return static_cast<DWORD>(::GetSystemDirectoryW(p, n)); }));
    const std::wstring windows =
        TextOf([](LPWSTR p, DWORD n) { return static_cast<DWORD>(::GetWindowsDirectoryW(p, n)); });
    folders.push_back(windows.empty() ? std::wstring() : windows + L"\\System");
    folders.push_back(windows);

    const std::wstring path = TextOf([](LPWSTR p, DWORD n) { return ::GetEnvironmentVariableW(L"PATH", p, n); });
    size_t nStart = 0;
    while (nStart < path.size()) {
        size_t nEnd = path.find(L';', nStart);
        if (nEnd == std::wstring::npos) nEnd = path.size();
        folders.push_back(path.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    return folders;
}

std::wstring InFolder(const std::wstring& folder, const std::wstring& name)
{
    if (folder.back() == L'\\' || folder.back() == L'/') return folder + name;
    return folder + L"\\" + name;
}

bool IsSeparator(wchar_t ch)
{
    return ch == L'\\' || ch == L'/';
}

// Names one place: a drive ("C:\x", "C:x"), a root ("\x", "\\server\share")
// or the current folder's neighbourhood (".\x", "..\x"). Every other name,
// "x.exe" and "dir\x.exe" alike, is looked up in the search folders.
bool NamesOnePlace(const std::wstring& name)
{
    if (name.size() >= 2 && name[1] == L':') return true;
    if (IsSeparator(name[0])) return true;
    if (name[0] != L'.') return false;
    if (name.size() >= 2 && IsSeparator(name[1])) return true;
    return name.size() >= 3 && name[1] == L'.' && IsSeparator(name[2]);
}

}  // namespace

BOOL ProbeServerExecutable(const CString& strPath)
{
    CString strFound;
    return FindServerExecutable(strPath, strFound);
}

BOOL FindServerExecutable(const CString& strPath, CString& strFound)
{
    const std::wstring& name = strPath.Str();
    if (name.empty()) return FALSE;

    if (NamesOnePlace(name)) {
        // The name as it stands, else with the program extension when its
        // last part has none.
        std::wstring found = name;
        Entry entry = EntryAt(name);
        if (entry == Entry::None) {
            const size_t nDot = name.find_last_of(L'.');
            const size_t nSeparator = name.find_last_of(L"\\/");
            const bool bHasExtension = nDot != std::wstring::npos && (nSeparator == std::wstring::npos || nDot > nSeparator);
            if (!bHasExtension) {
                found = name + L".exe";
                entry = EntryAt(found);
            }
        }
        if (entry != Entry::File) return FALSE;
        strFound = found;
        return TRUE;
    }

    // The extension is appended unless the name holds a dot anywhere, as the
    // system's search does; "name." thus keeps none.
    const std::wstring fileName = name.find(L'.') == std::wstring::npos ? name + L".exe" : name;
    for (const std::wstring& folder : SearchFolders(name)) {
        if (folder.empty()) continue;
        const std::wstring candidate = InFolder(folder, fileName);
        switch (EntryAt(candidate)) {
        case Entry::File:
            strFound = candidate;
            return TRUE;
        // Process creation stops at the first entry of the name, and a folder
        // is no program.
        case Entry::Folder: return FALSE;
        case Entry::None: break;
        }
    }
    return FALSE;
}
