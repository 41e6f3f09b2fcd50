// The probe of the server executable: it finds the program where process
// creation finds the first name of a command line, and launches nothing.
// Each row is also put to CreateProcessW (suspended, then ended), so the table
// shows that the probe and the real start agree.
#include "server/ServerProbe.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The folders of the search, and places outside it.
enum class Where {
    Program,   // the test program's own folder
    Current,   // the current folder
    System,    // the 32-bit system folder
    System16,  // the 16-bit system folder (Windows\System)
    Windows,   // the Windows folder
    PathList,  // a folder added to PATH
    Elsewhere  // a folder of its own, on no search
};

// What a row puts where before it probes.
enum class Put { Program, Text, Folder, Nothing };

struct Case {
    const char* name;
    Where where;         // the folder the entry goes into
    const wchar_t* put;  // the entry's name there; may hold a subfolder
    Put kind;
    // What is probed: a name, or (bFullPath) the entry's full path.
    const wchar_t* probed;
    bool bFullPath;
    bool bPresent;
};

std::wstring FolderText(UINT(WINAPI* pfn)(LPWSTR, UINT))
{
    wchar_t buffer[MAX_PATH] = {};
    pfn(buffer, MAX_PATH);
    return buffer;
}

std::wstring ParentOf(const std::wstring& path)
{
    return path.substr(0, path.find_last_of(L'\\'));
}

class ServerProbeTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_temp = testenv::MakeTempDir(L"dwprobe");
        ASSERT_FALSE(m_temp.empty());
        wchar_t folder[MAX_PATH] = {};
        ::GetCurrentDirectoryW(MAX_PATH, folder);
        m_savedCurrent = folder;
        std::vector<wchar_t> path(32768);
        m_bHadPath = ::GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())) != 0;
        m_savedPath = path.data();

        m_current = m_temp + L"\\current";
        m_listed = m_temp + L"\\listed";
        m_elsewhere = m_temp + L"\\elsewhere";
        for (const std::wstring& f : {m_current, m_listed, m_elsewhere}) ASSERT_TRUE(::CreateDirectoryW(f.c_str(), nullptr));
        ASSERT_TRUE(::SetCurrentDirectoryW(m_current.c_str()));
        ASSERT_TRUE(::SetEnvironmentVariableW(L"PATH", (m_savedPath + L";" + m_listed).c_str()));

        // Windows\System may be missing from a prefix; made for the test then.
        const std::wstring system16 = FolderText(::GetWindowsDirectoryW) + L"\\System";
        m_bMadeSystem16 = ::CreateDirectoryW(system16.c_str(), nullptr) != FALSE;
    }

    void TearDown() override
    {
        RemoveMade();
        if (m_bMadeSystem16) ::RemoveDirectoryW((FolderText(::GetWindowsDirectoryW) + L"\\System").c_str());
        ::SetEnvironmentVariableW(L"PATH", m_bHadPath ? m_savedPath.c_str() : nullptr);
        ::SetCurrentDirectoryW(m_savedCurrent.c_str());
        testenv::RemoveTree(m_temp);
    }

    void RemoveMade()
    {
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) {
            if (!::DeleteFileW(it->c_str())) ::RemoveDirectoryW(it->c_str());
        }
        m_made.clear();
    }

    std::wstring FolderOf(Where where) const
    {
        switch (where) {
        case Where::Program: return testenv::TestProgramDir();
        case Where::Current: return m_current;
        case Where::System: return FolderText(::GetSystemDirectoryW);
        case Where::System16: return FolderText(::GetWindowsDirectoryW) + L"\\System";
        case Where::Windows: return FolderText(::GetWindowsDirectoryW);
        case Where::PathList: return m_listed;
        case Where::Elsewhere: return m_elsewhere;
        }
        return std::wstring();
    }

    // Creates the entry (and a subfolder it names) and returns its full path;
    // everything made goes again in TearDown, also in shared system folders.
    std::wstring Make(Where where, const std::wstring& name, Put kind)
    {
        const std::wstring path = FolderOf(where) + L"\\" + name;
        if (kind == Put::Nothing) return path;
        if (name.find(L'\\') != std::wstring::npos) {
            const std::wstring sub = ParentOf(path);
            if (::CreateDirectoryW(sub.c_str(), nullptr)) m_made.push_back(sub);
        }
        bool bMade = false;
        switch (kind) {
        case Put::Program: bMade = ::CopyFileW(testenv::StandinExe().c_str(), path.c_str(), TRUE) != FALSE; break;
        case Put::Text: {
            HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                DWORD dwWritten = 0;
                ::WriteFile(h, "text, not code", 14, &dwWritten, nullptr);
                ::CloseHandle(h);
                bMade = true;
            }
            break;
        }
        case Put::Folder: bMade = ::CreateDirectoryW(path.c_str(), nullptr) != FALSE; break;
        case Put::Nothing: break;
        }
        EXPECT_TRUE(bMade) << "cannot make " << testing::PrintToString(path) << ", error " << ::GetLastError();
        if (bMade) m_made.push_back(path);
        return path;
    }

    // Whether process creation finds a file for the command line's first
    // name: it starts it, or finds it is no program.
    static bool CreateProcessFinds(const std::wstring& name)
    {
        std::wstring commandLine = L"\"" + name + L"\"";
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        if (::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                             &si, &pi)) {
            ::TerminateProcess(pi.hProcess, 1);
            ::WaitForSingleObject(pi.hProcess, 10000);
            ::CloseHandle(pi.hThread);
            ::CloseHandle(pi.hProcess);
            return true;
        }
        const DWORD dwError = ::GetLastError();
        return dwError == ERROR_BAD_EXE_FORMAT;
    }

    std::wstring m_temp, m_current, m_listed, m_elsewhere;
    std::wstring m_savedCurrent, m_savedPath;
    bool m_bHadPath = false;
    bool m_bMadeSystem16 = false;
    std::vector<std::wstring> m_made;
};

TEST_F(ServerProbeTest, FindsTheProgramWhereProcessCreationFindsIt)
{
    // Names of this test's own, so that nothing else in the shared folders
    // is found in their place.
    const std::wstring base = L"dwprobe" + std::to_wstring(::GetCurrentProcessId());
    const std::wstring exe = base + L".exe";
    const wchar_t* const pExe = exe.c_str();
    const std::wstring other = base + L".com";
    const std::wstring sub = L"sub\\" + exe;
    const std::wstring dotSub = L".\\" + sub;
    const std::wstring upSub = L"..\\current\\" + sub;

    const Case cases[] = {
        // Each folder of the search order finds a bare name.
        {"ProgramFolder", Where::Program, pExe, Put::Program, pExe, false, true},
        {"CurrentFolder", Where::Current, pExe, Put::Program, pExe, false, true},
        {"SystemFolder", Where::System, pExe, Put::Program, pExe, false, true},
        {"System16Folder", Where::System16, pExe, Put::Program, pExe, false, true},
        {"WindowsFolder", Where::Windows, pExe, Put::Program, pExe, false, true},
        {"PathFolder", Where::PathList, pExe, Put::Program, pExe, false, true},
        {"NowhereOnTheSearch", Where::Elsewhere, pExe, Put::Program, pExe, false, false},
        // A name without extension gets ".exe"; another extension stays.
        {"BareNameGetsExe", Where::PathList, pExe, Put::Program, base.c_str(), false, true},
        {"OtherExtensionStays", Where::PathList, pExe, Put::Program, other.c_str(), false, false},
        // A folder of that name is no program.
        {"FolderOfTheName", Where::Current, pExe, Put::Folder, pExe, false, false},
        // A file found is present even when it is no program: the start
        // then reports what process creation says.
        {"TextFileOfTheName", Where::Current, pExe, Put::Text, pExe, false, true},
        // A relative name with a folder part is searched like a bare one,
        // unless it begins with ".\" or "..\".
        {"RelativeWithFolderInTheCurrentFolder", Where::Current, sub.c_str(), Put::Program, sub.c_str(), false, true},
        {"RelativeWithFolderOnThePath", Where::PathList, sub.c_str(), Put::Program, sub.c_str(), false, true},
        {"DotRelativeInTheCurrentFolder", Where::Current, sub.c_str(), Put::Program, dotSub.c_str(), false, true},
        {"DotDotRelative", Where::Current, sub.c_str(), Put::Program, upSub.c_str(), false, true},
        {"DotRelativeIsNotSearched", Where::PathList, sub.c_str(), Put::Program, dotSub.c_str(), false, false},
        // A full path names one place.
        {"FullPath", Where::Elsewhere, L"svnserve.exe", Put::Program, nullptr, true, true},
        {"FullPathFileMissing", Where::Elsewhere, L"svnserve.exe", Put::Nothing, nullptr, true, false},
        {"FullPathFolderMissing", Where::Elsewhere, L"nothere\\svnserve.exe", Put::Nothing, nullptr, true, false},
        {"FullPathToAFolder", Where::Elsewhere, L"svnserve.exe", Put::Folder, nullptr, true, false},
        // Folders outside any ANSI code page's reach.
        {"FullPathPolishFolder", Where::Elsewhere, L"\x0141ukasz\\svnserve.exe", Put::Program, nullptr, true, true},
        {"FullPathCyrillicFolder", Where::Elsewhere, L"\x041F\x0430\x043F\x043A\x0430\\svnserve.exe", Put::Program,
         nullptr, true, true},
        {"FullPathChineseFolder", Where::Elsewhere, L"\x4ED3\x5E93\\svnserve.exe", Put::Program, nullptr, true, true},
        {"EmptyName", Where::Current, pExe, Put::Program, L"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = Make(c.where, c.put, c.kind);
        const std::wstring probed = c.bFullPath ? path : std::wstring(c.probed);
        EXPECT_EQ(c.bPresent ? TRUE : FALSE, ProbeServerExecutable(probed.c_str()))
            << "probed " << testing::PrintToString(probed);
        if (!probed.empty()) {
            EXPECT_EQ(c.bPresent, CreateProcessFinds(probed)) << "process creation disagrees";
        }
        RemoveMade();
    }
}

// A full path whose last part has no extension gets ".exe" when nothing of
// that name exists; a file of the very name is taken as it is.
TEST_F(ServerProbeTest, AFullPathWithoutExtensionGetsExe)
{
    const std::wstring exe = Make(Where::Elsewhere, L"svnserve.exe", Put::Program);
    const std::wstring stem = exe.substr(0, exe.size() - 4);
    EXPECT_EQ(TRUE, ProbeServerExecutable(stem.c_str()));
    EXPECT_TRUE(CreateProcessFinds(stem));

    Make(Where::Elsewhere, L"svnserve", Put::Folder);
    EXPECT_EQ(FALSE, ProbeServerExecutable(stem.c_str())) << "a folder of the very name";
    EXPECT_FALSE(CreateProcessFinds(stem));
}

// NoDefaultCurrentDirectoryInExePath in the environment takes the current
// folder out of the search for a name without a backslash.
TEST_F(ServerProbeTest, TheEnvironmentCanDropTheCurrentFolder)
{
    const std::wstring exe = L"dwprobe" + std::to_wstring(::GetCurrentProcessId()) + L".exe";
    Make(Where::Current, exe, Put::Program);
    Make(Where::Current, L"sub\\" + exe, Put::Program);
    ASSERT_TRUE(::SetEnvironmentVariableW(L"NoDefaultCurrentDirectoryInExePath", L"1"));
    const BOOL bBare = ProbeServerExecutable(exe.c_str());
    const bool bBareCreated = CreateProcessFinds(exe);
    const BOOL bSub = ProbeServerExecutable((L"sub\\" + exe).c_str());
    ::SetEnvironmentVariableW(L"NoDefaultCurrentDirectoryInExePath", nullptr);

    EXPECT_EQ(FALSE, bBare);
    EXPECT_FALSE(bBareCreated) << "process creation disagrees";
    EXPECT_EQ(TRUE, bSub) << "a name with a backslash still looks in the current folder";
}

// A path that was stored while the file existed and then lost it.
TEST_F(ServerProbeTest, AStoredPathWhoseFileOrFolderWentIsAbsent)
{
    const std::wstring exe = Make(Where::Elsewhere, L"bin\\svnserve.exe", Put::Program);
    ASSERT_EQ(TRUE, ProbeServerExecutable(exe.c_str()));

    ASSERT_TRUE(::DeleteFileW(exe.c_str()));
    EXPECT_EQ(FALSE, ProbeServerExecutable(exe.c_str())) << "the file went";

    ASSERT_TRUE(::RemoveDirectoryW(ParentOf(exe).c_str()));
    EXPECT_EQ(FALSE, ProbeServerExecutable(exe.c_str())) << "its folder went";
}

// The first folder of the search that holds the name decides: a folder named
// like the program hides a program later in the order, as it does from
// process creation.
TEST_F(ServerProbeTest, AFolderOfTheNameHidesTheProgramBehindIt)
{
    const std::wstring exe = L"dwprobe" + std::to_wstring(::GetCurrentProcessId()) + L".exe";
    Make(Where::PathList, exe, Put::Program);
    ASSERT_EQ(TRUE, ProbeServerExecutable(exe.c_str()));
    Make(Where::Current, exe, Put::Folder);
    EXPECT_EQ(CreateProcessFinds(exe) ? TRUE : FALSE, ProbeServerExecutable(exe.c_str()));
    EXPECT_EQ(FALSE, ProbeServerExecutable(exe.c_str()));
}

// A PATH folder outside the ANSI code page is searched like any other.
TEST_F(ServerProbeTest, SearchesAPathFolderWithANonAsciiName)
{
    const std::wstring folder = m_temp + L"\\\x0414\x0435\x043F\x043E";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"PATH", (m_savedPath + L";" + folder).c_str()));
    const std::wstring exe = L"dwprobe" + std::to_wstring(::GetCurrentProcessId()) + L".exe";
    ASSERT_TRUE(::CopyFileW(testenv::StandinExe().c_str(), (folder + L"\\" + exe).c_str(), TRUE));
    m_made.push_back(folder + L"\\" + exe);

    EXPECT_EQ(TRUE, ProbeServerExecutable(exe.c_str()));
}

// The stand-in logs every start in its folder: a probe leaves no line.
TEST_F(ServerProbeTest, LaunchesNothing)
{
    const std::wstring exe = Make(Where::Elsewhere, L"svnserve.exe", Put::Program);
    ASSERT_EQ(TRUE, ProbeServerExecutable(exe.c_str()));
    ASSERT_TRUE(::SetCurrentDirectoryW(m_elsewhere.c_str()));
    ASSERT_EQ(TRUE, ProbeServerExecutable(L"svnserve.exe"));
    ::Sleep(500);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((m_elsewhere + L"\\svnserve-standin.log").c_str()))
        << "the stand-in was started";
}

}  // namespace
