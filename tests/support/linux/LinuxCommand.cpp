#include "LinuxCommand.h"

#include "UnixPath.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Poll period of the Windows side while waiting for the wrapper's files.
const DWORD kPollMs = 20;
// How long the wrapper may take to report its own pid before it is taken
// for lost.
const DWORD kWrapperReportMs = 10000;

// The wrapper shell; @DIR@ is filled in.
// The owner is found as the one process besides the wineserver that has the
// file "owner" open: under Wine the wineserver opens every file, so
// /proc/self read through a Windows handle describes the wineserver, but the
// Windows process keeps its own copy of the descriptor once it has used it.
// The watcher subshell polls every 0.2 s for the stop file and the owner;
// the main shell sits in "wait" so that the exit status is known at once.
const char kWrapperScript[] =
    "# Runs cmd.sh of this folder for a Windows program under Wine.\n"
    "trap '' HUP INT QUIT TSTP\n"
    "exec </dev/null >/dev/null 2>/dev/null\n"
    "d=@DIR@\n"
    "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n"
    "export PATH\n"
    "\n"
    "# start_of PID: sets st to the start time of PID, empty when it is gone\n"
    "start_of() {\n"
    "  st=\n"
    "  s=\n"
    "  read -r s < /proc/$1/stat || return 1\n"
    "  s=${s##*) }\n"
    "  set -- $s\n"
    "  st=${20}\n"
    "}\n"
    "\n"
    "# alive PID START: PID runs, is no zombie and was started at START\n"
    "alive() {\n"
    "  s=\n"
    "  read -r s < /proc/$1/stat || return 1\n"
    "  t=$2\n"
    "  s=${s##*) }\n"
    "  set -- $s\n"
    "  [ \"$1\" != Z ] && [ \"$1\" != X ] && [ \"${20}\" = \"$t\" ]\n"
    "}\n"
    "owner_alive() { alive \"$o\" \"$os\"; }\n"
    "\n"
    "# The owner: the process besides the wineserver that holds \"owner\" open.\n"
    "o=0\n"
    "os=0\n"
    "for f in $(find -L /proc/[0-9]*/fd -maxdepth 1 -samefile \"$d/owner\" 2>/dev/null); do\n"
    "  p=${f#/proc/}\n"
    "  p=${p%%/*}\n"
    "  [ \"$p\" = $$ ] && continue\n"
    "  n=\n"
    "  read -r n < /proc/$p/comm\n"
    "  case $n in wineserver*) continue ;; esac\n"
    "  start_of $p && [ -n \"$st\" ] && { o=$p; os=$st; break; }\n"
    "done\n"
    "# Without an owner to watch the command could outlive it: refuse.\n"
    "if [ \"$o\" = 0 ]; then\n"
    "  [ -d \"$d\" ] || exit 0\n"
    "  echo \"cannot find the Windows process that started this command\" > \"$d/err\"\n"
    "  echo 126 > \"$d/rc.tmp\" && mv -f \"$d/rc.tmp\" \"$d/rc\"\n"
    "  exit 0\n"
    "fi\n"
    "\n"

    "# group_alive PGID: a process of that group runs that is no zombie (orphans\n"
    "# wait as zombies until init reaps them, which can take a second)\n"
    "group_alive() {\n"
    "  kill -0 -$1 2>/dev/null || return 1\n"
    "  g=$1\n"
    "  for f in /proc/[0-9]*/stat; do\n"
    "    s=\n"
    "    read -r s < \"$f\" || continue\n"
    "    s=${s##*) }\n"
    "    set -- $s\n"
    "    [ \"$3\" = \"$g\" ] && [ \"$1\" != Z ] && [ \"$1\" != X ] && return 0\n"
    "  done\n"
    "  return 1\n"
    "}\n"
    "\n"
    "# end_group PGID: SIGTERM, then SIGKILL after two seconds\n"
    "end_group() {\n"
    "  kill -TERM -$1 2>/dev/null || return 0\n"
    "  n=0\n"
    "  while group_alive $1 && [ $n -lt 20 ]; do sleep 0.1; n=$((n+1)); done\n"
    "  kill -KILL -$1 2>/dev/null\n"
    "  return 0\n"
    "}\n"
    "\n"
    "start_of $$\n"
    "echo \"$$ $st $o\" > \"$d/shell.tmp\" && mv -f \"$d/shell.tmp\" \"$d/shell.pid\"\n"
    "\n"
    "( trap - HUP INT QUIT TSTP; exec setsid /bin/sh \"$d/cmd.sh\" ) "
    "</dev/null >\"$d/out\" 2>\"$d/err\" &\n"
    "c=$!\n"
    "\n"
    "(\n"
    "  why=\n"
    "  while kill -0 $c 2>/dev/null; do\n"
    "    if [ -e \"$d/stop\" ]; then why=stop; break; fi\n"
    "    if ! owner_alive; then why=orphan; : > \"$d/orphaned\"; break; fi\n"
    "    sleep 0.2\n"
    "  done\n"
    "  [ -n \"$why\" ] && end_group $c\n"
    ") &\n"
    "w=$!\n"
    "\n"
    "wait $c\n"
    "rc=$?\n"
    "kill $w 2>/dev/null\n"
    "end_group $c\n"
    "wait $w\n"
    "if [ -e \"$d/orphaned\" ] || ! owner_alive; then rm -rf \"$d\"; exit 0; fi\n"
    "echo $rc > \"$d/rc.tmp\" && mv -f \"$d/rc.tmp\" \"$d/rc\"\n"
    "# The owner removes the folder; should it end first, do that for it.\n"
    "while [ -d \"$d\" ] && owner_alive; do sleep 0.2; done\n"
    "rm -rf \"$d\"\n";

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

// One argument of a Windows command line, quoted so that the usual
// splitting rules (CommandLineToArgvW, and Wine's argv for Linux programs)
// give it back unchanged.
std::wstring WindowsQuote(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t ch : arg) {
        if (ch == L'\\') {
            ++backslashes;
            continue;
        }
        if (ch == L'"')
            quoted.append(backslashes * 2 + 1, L'\\');
        else
            quoted.append(backslashes, L'\\');
        backslashes = 0;
        quoted += ch;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = bytes.empty() ||
              WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

// Reads a file from byteOffset to its end; also works on /proc files, which
// report a size of 0.
bool ReadFileFrom(const std::wstring& path, unsigned long long byteOffset, std::string* bytes)
{
    bytes->clear();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    if (byteOffset != 0) {
        LARGE_INTEGER distance;
        distance.QuadPart = static_cast<LONGLONG>(byteOffset);
        if (!SetFilePointerEx(file, distance, nullptr, FILE_BEGIN)) {
            CloseHandle(file);
            return false;
        }
    }
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr) || got == 0)
            break;
        bytes->append(buffer, got);
    }
    CloseHandle(file);
    return true;
}

std::wstring NewTempFolder()
{
    static LONG counter = 0;
    wchar_t base[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, base);
    if (length == 0 || length >= MAX_PATH)
        return std::wstring();
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t name[64];
        swprintf(name, 64, L"dwlinux-%lu-%lu-%ld", GetCurrentProcessId(), GetTickCount(),
                 InterlockedIncrement(&counter));
        std::wstring folder = std::wstring(base) + name;
        if (CreateDirectoryW(folder.c_str(), nullptr))
            return folder + L"\\";
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return std::wstring();
    }
    return std::wstring();
}

} // namespace

std::string ShellQuote(const std::string& utf8Arg)
{
    std::string quoted = "'";
    for (char ch : utf8Arg) {
        if (ch == '\'')
            quoted += "'\\''";
        else
            quoted += ch;
    }
    quoted += '\'';
    return quoted;
}

std::string ShellQuote(const std::wstring& arg)
{
    return ShellQuote(Utf8Of(arg));
}

bool LinuxProcessIdentity(unsigned long pid, unsigned long* linuxPid,
                          unsigned long long* startTime)
{
    if (pid == 0)
        return false;
    char procPath[64];
    snprintf(procPath, sizeof procPath, "/proc/%lu/stat", pid);
    std::wstring windowsPath = WindowsPathOf(procPath);
    std::string stat;
    if (windowsPath.empty() || !ReadFileFrom(windowsPath, 0, &stat) || stat.empty())
        return false;
    // "pid (comm) state ppid ..."; comm may hold spaces and parentheses.
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    unsigned long ownPid = std::strtoul(stat.c_str(), nullptr, 10);
    const char* p = stat.c_str() + close + 1;
    // Field 3 is the state, field 22 the start time.
    for (int field = 3; field <= 22; ++field) {
        while (*p == ' ')
            ++p;
        if (!*p)
            return false;
        if (field == 3 && (*p == 'Z' || *p == 'X'))
            return false;
        if (field == 22) {
            if (linuxPid)
                *linuxPid = ownPid;
            if (startTime)
                *startTime = std::strtoull(p, nullptr, 10);
            return ownPid != 0;
        }
        while (*p && *p != ' ')
            ++p;
    }
    return false;
}

LinuxProcess::~LinuxProcess()
{
    if (!m_started)
        return;
    if (IsRunning() && !Stop(5000))
        return;  // keep the stop file: the wrapper still has to see it
    RemoveFolder();
}

std::wstring LinuxProcess::FilePath(const wchar_t* name) const
{
    return m_folder + name;
}

bool LinuxProcess::Start(const std::string& commandLine)
{
    if (m_started) {
        m_failure = L"already started";
        return false;
    }
    m_started = true;
    m_finished = true;  // until the wrapper is launched
    if (!IsRunningUnderWine()) {
        m_failure = L"not running under Wine";
        return false;
    }
    m_folder = NewTempFolder();
    if (m_folder.empty()) {
        m_failure = L"cannot create a temporary folder";
        return false;
    }
    std::string unixFolder = UnixPathOf(m_folder.substr(0, m_folder.size() - 1));
    std::wstring shell = WindowsPathOf("/bin/sh");
    if (unixFolder.empty() || shell.empty()) {
        m_failure = L"cannot map the temporary folder or /bin/sh";
        RemoveFolder();
        return false;
    }

    // Written and read back so that this process holds a descriptor of its
    // own for the file, which is how the wrapper recognises it.
    m_ownerFile = CreateFileW(FilePath(L"owner").c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    char probe = 0;
    DWORD moved = 0;
    if (m_ownerFile == INVALID_HANDLE_VALUE ||
        !WriteFile(m_ownerFile, "o", 1, &moved, nullptr) ||
        SetFilePointer(m_ownerFile, 0, nullptr, FILE_BEGIN) != 0 ||
        !ReadFile(m_ownerFile, &probe, 1, &moved, nullptr)) {
        m_failure = L"cannot create the owner file";
        RemoveFolder();
        return false;
    }

    std::string script = kWrapperScript;
    ReplaceAll(script, "@DIR@", ShellQuote(unixFolder));
    if (!WriteWholeFile(FilePath(L"cmd.sh"), commandLine + "\n") ||
        !WriteWholeFile(FilePath(L"run.sh"), script)) {
        m_failure = L"cannot write the wrapper script";
        RemoveFolder();
        return false;
    }

    std::wstring command = L"/bin/sh " + WindowsQuote(WideOfUtf8(unixFolder + "/run.sh"));
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // A new process group makes Wine detach the shell into its own session.
    if (!CreateProcessW(shell.c_str(), &command[0], nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS, nullptr, nullptr, &si,
                        &pi)) {
        wchar_t text[64];
        swprintf(text, 64, L"cannot launch /bin/sh (error %lu)", GetLastError());
        m_failure = text;
        RemoveFolder();
        return false;
    }
    if (pi.hThread)
        CloseHandle(pi.hThread);
    if (pi.hProcess)
        CloseHandle(pi.hProcess);
    m_startTick = GetTickCount();
    m_finished = false;
    return true;
}

bool LinuxProcess::ReadExitCode()
{
    std::string text;
    if (!ReadFileFrom(FilePath(L"rc"), 0, &text) || text.empty())
        return false;
    m_exitCode = std::atoi(text.c_str());
    m_finished = true;
    return true;
}

bool LinuxProcess::WrapperAlive()
{
    if (m_wrapperPid == 0) {
        std::string text;
        if (ReadFileFrom(FilePath(L"shell.pid"), 0, &text) && !text.empty()) {
            char* end = nullptr;
            m_wrapperPid = std::strtoul(text.c_str(), &end, 10);
            m_wrapperStart = std::strtoull(end, nullptr, 10);
        }
        if (m_wrapperPid == 0)
            return GetTickCount() - m_startTick < kWrapperReportMs;
    }
    unsigned long pid = 0;
    unsigned long long start = 0;
    return LinuxProcessIdentity(m_wrapperPid, &pid, &start) && start == m_wrapperStart;
}

bool LinuxProcess::IsRunning()
{
    if (!m_started || m_finished)
        return false;
    if (ReadExitCode())
        return false;
    if (!WrapperAlive()) {
        // It may have written rc just before exiting.
        if (!ReadExitCode()) {
            m_finished = true;
            m_exitCode = kNoLinuxExitCode;
            m_failure = L"the wrapper shell ended without reporting an exit status";
        }
        return false;
    }
    return true;
}

bool LinuxProcess::WaitForExit(DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (IsRunning()) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(kPollMs);
    }
    return true;
}

bool LinuxProcess::Stop(DWORD timeoutMs)
{
    if (!IsRunning())
        return true;
    WriteWholeFile(FilePath(L"stop"), std::string());
    return WaitForExit(timeoutMs);
}

std::string LinuxProcess::ReadNew(const wchar_t* name, unsigned long long& offset)
{
    std::string bytes;
    if (m_folder.empty() || !ReadFileFrom(FilePath(name), offset, &bytes))
        return std::string();
    offset += bytes.size();
    return bytes;
}

std::string LinuxProcess::ReadNewError()
{
    return ReadNew(L"err", m_errOffset);
}

std::string LinuxProcess::ReadNewOutput()
{
    return ReadNew(L"out", m_outOffset);
}

void LinuxProcess::RemoveFolder()
{
    if (m_ownerFile != INVALID_HANDLE_VALUE) {
        CloseHandle(m_ownerFile);
        m_ownerFile = INVALID_HANDLE_VALUE;
    }
    if (m_folder.empty())
        return;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(FilePath(L"*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW(FilePath(found.cFileName).c_str());
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    RemoveDirectoryW(m_folder.substr(0, m_folder.size() - 1).c_str());
    m_folder.clear();
}

LinuxCommandResult RunLinuxCommand(const std::string& commandLine, DWORD timeoutMs)
{
    LinuxCommandResult result;
    LinuxProcess process;
    if (!process.Start(commandLine)) {
        result.failure = process.Failure();
        return result;
    }
    result.started = true;
    if (!process.WaitForExit(timeoutMs)) {
        result.timedOut = true;
        process.Stop(5000);
    }
    result.exitCode = process.ExitCode();
    result.out = process.ReadNewOutput();
    result.err = process.ReadNewError();
    if (result.exitCode == kNoLinuxExitCode)
        result.failure = process.Failure();
    return result;
}
