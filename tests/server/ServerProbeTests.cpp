// The probe of the server executable: it really launches the file, hidden and
// without arguments, and only "file not found" counts as absent.
#include "server/ServerProbe.h"

#include "TestEnvironment.h"
#include "UnixPath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const wchar_t kStandinLog[] = L"svnserve-standin.log";

std::wstring FolderOf(const std::wstring& path)
{
    return path.substr(0, path.find_last_of(L'\\'));
}

bool FileExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// How many lines of the stand-in's start log in that folder are exactly the
// given command line.
int CountLogLines(const std::wstring& folder, const std::wstring& commandLine)
{
    HANDLE hFile = ::CreateFileW((folder + L"\\" + kStandinLog).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return 0;
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(hFile, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    ::CloseHandle(hFile);

    const std::string wanted = Utf8Of(commandLine);
    int nCount = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == wanted) ++nCount;
        start = end + 1;
    }
    return nCount;
}

// Waits until the log holds nWanted such lines; the probe does not wait for
// the program it starts.
int WaitForLogLines(const std::wstring& folder, const std::wstring& commandLine, int nWanted)
{
    int nCount = 0;
    for (int i = 0; i < 100; ++i) {
        nCount = CountLogLines(folder, commandLine);
        if (nCount >= nWanted) break;
        ::Sleep(100);
    }
    // A little longer, to see a second start that should not be there.
    ::Sleep(300);
    return CountLogLines(folder, commandLine);
}

class ServerProbeTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_strTempDir = testenv::MakeTempDir(L"dwprobe");
        ASSERT_FALSE(m_strTempDir.empty());
    }
    void TearDown() override { testenv::RemoveTree(m_strTempDir); }

    std::wstring m_strTempDir;
};

// Paths that do not start a program; what WinExec gives for each decides.
TEST_F(ServerProbeTest, OnlyFileNotFoundCountsAsAbsent)
{
    const std::wstring notAProgram = m_strTempDir + L"\\not a program.exe";
    HANDLE hFile =
        ::CreateFileW(notAProgram.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    DWORD written = 0;
    ::WriteFile(hFile, "text, not code", 14, &written, nullptr);
    ::CloseHandle(hFile);

    struct Case {
        std::wstring path;
        UINT winExecResult;  // what WinExec gives for the path; 0: whatever it gives
    };
    const Case cases[] = {
        {m_strTempDir + L"\\svnserve.exe", ERROR_FILE_NOT_FOUND},
        {L"depotwarden-no-such-program.exe", ERROR_FILE_NOT_FOUND},  // a bare name is searched for
        // Windows gives ERROR_PATH_NOT_FOUND (present), Wine ERROR_FILE_NOT_FOUND.
        {m_strTempDir + L"\\no such folder\\svnserve.exe", 0},
        {notAProgram, ERROR_BAD_FORMAT},
        {m_strTempDir, ERROR_ACCESS_DENIED},  // a folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "path [" << c.path << "]");
        const std::string ansi = "\"" + std::string(c.path.begin(), c.path.end()) + "\"";
        const UINT nResult = ::WinExec(ansi.c_str(), SW_HIDE);
        if (c.winExecResult != 0) {
            EXPECT_EQ(c.winExecResult, nResult);
        }
        EXPECT_EQ(nResult == ERROR_FILE_NOT_FOUND ? FALSE : TRUE, ProbeServerExecutable(c.path.c_str()))
            << "WinExec gave " << nResult;
    }
}

TEST_F(ServerProbeTest, LaunchesAnExistingProgramOnceWithoutArguments)
{
    const std::wstring exe = testenv::StandinExe();
    ASSERT_TRUE(FileExists(exe)) << "stand-in missing: " << exe;
    const std::wstring folder = FolderOf(exe);
    const std::wstring expectedLine = L"\"" + exe + L"\"";
    const int nBefore = CountLogLines(folder, expectedLine);

    EXPECT_EQ(TRUE, ProbeServerExecutable(exe.c_str()));

    EXPECT_EQ(nBefore + 1, WaitForLogLines(folder, expectedLine, nBefore + 1));
}

TEST_F(ServerProbeTest, PathGoesThroughTheAnsiCodePage)
{
    // A folder name outside ASCII that the ANSI code page can hold: a wrong
    // conversion would name another file and count the program as absent.
    const std::wstring folderName = L"d\u00e9p\u00f4t";
    BOOL bUsedDefault = FALSE;
    char converted[64] = {};
    ::WideCharToMultiByte(CP_THREAD_ACP, 0, folderName.c_str(), -1, converted, sizeof converted, nullptr,
                          &bUsedDefault);
    if (bUsedDefault) GTEST_SKIP() << "the ANSI code page " << ::GetACP() << " cannot hold the folder name";

    const std::wstring folder = m_strTempDir + L"\\" + folderName;
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring exe = folder + L"\\svnserve.exe";
    ASSERT_TRUE(::CopyFileW(testenv::StandinExe().c_str(), exe.c_str(), TRUE));

    EXPECT_EQ(TRUE, ProbeServerExecutable(exe.c_str()));
    EXPECT_EQ(1, WaitForLogLines(folder, L"\"" + exe + L"\"", 1));
}

}  // namespace
