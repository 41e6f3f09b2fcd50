#include "StandinFiles.h"

#include "UnixPath.h"

#include <windows.h>

#include <cstdlib>

namespace {

const wchar_t kLogName[] = L"svnserve-standin.log";
const wchar_t kModeName[] = L"svnserve-standin.mode";
// Serialises appends of all instances, the services' ones included.
const wchar_t kLogMutexName[] = L"Global\\DepotwardenSvnserveStandinLog";

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool ParseNumber(const std::string& text, long* number)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    *number = std::strtol(text.c_str(), &end, 10);
    return end && *end == '\0';
}

} // namespace

std::wstring ExecutableFolder()
{
    wchar_t path[MAX_PATH * 2];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    if (length == 0 || length >= MAX_PATH * 2)
        return std::wstring();
    std::wstring folder(path, length);
    size_t slash = folder.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

void LogCommandLine(const std::wstring& commandLine)
{
    std::string line = Utf8Of(commandLine) + "\n";
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kLogMutexName);
    bool owned = false;
    if (mutex) {
        DWORD wait = WaitForSingleObject(mutex, 5000);
        owned = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    }
    // Append-only access: every write lands at the current end of the file
    // even when the mutex could not be had.
    HANDLE file = CreateFileW((ExecutableFolder() + kLogName).c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        CloseHandle(file);
    }
    if (owned)
        ReleaseMutex(mutex);
    if (mutex)
        CloseHandle(mutex);
}

StandinBehaviour ReadBehaviour()
{
    StandinBehaviour behaviour;
    HANDLE file = CreateFileW((ExecutableFolder() + kModeName).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return behaviour;
    char buffer[4096];
    DWORD got = 0;
    BOOL read = ReadFile(file, buffer, sizeof buffer - 1, &got, nullptr);
    CloseHandle(file);
    if (!read)
        return behaviour;
    std::string text(buffer, got);
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    std::string line = Trim(text.substr(0, text.find('\n')));

    size_t space = line.find_first_of(" \t");
    std::string word = line.substr(0, space);
    std::string rest = space == std::string::npos ? std::string() : Trim(line.substr(space));
    long number = 0;
    if (word.empty() || word == "normal") {
        behaviour.kind = StandinBehaviour::Normal;
    } else if (word == "silent") {
        behaviour.kind = StandinBehaviour::Silent;
    } else if (word == "exit") {
        size_t gap = rest.find_first_of(" \t");
        if (ParseNumber(rest.substr(0, gap), &number)) {
            behaviour.kind = StandinBehaviour::Exit;
            behaviour.exitCode = static_cast<int>(number);
            behaviour.exitText = gap == std::string::npos ? std::string() : Trim(rest.substr(gap));
        } else {
            behaviour.kind = StandinBehaviour::Invalid;
        }
    } else if (word == "delay" && ParseNumber(rest, &number) && number >= 0) {
        behaviour.kind = StandinBehaviour::Delay;
        behaviour.delayMs = static_cast<unsigned long>(number);
    } else {
        behaviour.kind = StandinBehaviour::Invalid;
    }
    if (behaviour.kind == StandinBehaviour::Invalid)
        behaviour.invalidLine = line;
    return behaviour;
}
