// The text registered for log-on: the program file by its long full path,
// quoted, read back by the system's parser as that path and nothing else.
#include "settings/AutostartCommandLine.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "TestEnvironment.h"

namespace {

std::vector<std::wstring> ParseCommandLine(const std::wstring& commandLine)
{
    std::vector<std::wstring> args;
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(commandLine.c_str(), &argc);
    if (argv == nullptr) return args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    ::LocalFree(argv);
    return args;
}

class AutostartCommandLineTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_temp = testenv::MakeTempDir(L"dwautostart");
        ASSERT_FALSE(m_temp.empty());
    }
    void TearDown() override { testenv::RemoveTree(m_temp); }

    // A file at folder\name below the temp folder; its full path.
    std::wstring MakeFile(const std::wstring& folder, const std::wstring& name)
    {
        const std::wstring dir = m_temp + L"\\" + folder;
        ::CreateDirectoryW(dir.c_str(), nullptr);
        const std::wstring path = dir + L"\\" + name;
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, h) << "cannot make the file, error " << ::GetLastError();
        ::CloseHandle(h);
        return path;
    }

    static std::wstring ShortPathOf(const std::wstring& path)
    {
        wchar_t buffer[MAX_PATH] = {};
        const DWORD dwLength = ::GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
        return dwLength > 0 && dwLength < MAX_PATH ? std::wstring(buffer) : std::wstring();
    }

    std::wstring m_temp;
};

// Program paths as GetModuleFileNameW may give them, and the text for each:
// the path's long form in quotes.
TEST_F(AutostartCommandLineTest, QuotesTheLongFormOfThePath)
{
    struct Case {
        const char* name;
        std::wstring path;      // handed in
        std::wstring longPath;  // what the text must name
    };
    const std::wstring plain = MakeFile(L"Tools", L"depotwarden.exe");
    const std::wstring blanks = MakeFile(L"Program Files (x86)", L"depot warden.exe");
    const std::wstring polish = MakeFile(L"\x0141ukasz", L"depotwarden.exe");
    const std::wstring cyrillic = MakeFile(L"\x041F\x0440\x043E\x0433\x0440\x0430\x043C\x043C\x044B", L"depotwarden.exe");
    const std::wstring longNames = MakeFile(L"Depotwarden Program Folder", L"depotwarden-with-a-long-name.exe");
    const std::wstring shortForm = ShortPathOf(longNames);
    ASSERT_FALSE(shortForm.empty());
    ASSERT_NE(shortForm, longNames) << "no 8.3 names here";
    const std::wstring gone = m_temp + L"\\Gone Folder\\depotwarden.exe";

    const Case cases[] = {
        {"Plain", plain, plain},
        {"Blanks", blanks, blanks},
        {"PolishFolder", polish, polish},
        {"CyrillicFolder", cyrillic, cyrillic},
        {"ShortFormSpeltOut", shortForm, longNames},
        {"LongFormKept", longNames, longNames},
        // Nothing to ask about a file that is not there: the path as it is.
        {"MissingFile", gone, gone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring text = MakeAutostartCommandLine(c.path.c_str()).Str();
        EXPECT_EQ(L"\"" + c.longPath + L"\"", text);
        EXPECT_EQ(std::vector<std::wstring>{c.longPath}, ParseCommandLine(text)) << "read back as one item";
    }
}

// This process was started with arguments (the test runner's filter at
// least) by whatever path: the text names the file alone, by its full path.
TEST_F(AutostartCommandLineTest, TheProgramsOwnTextNamesItsFileAlone)
{
    const std::wstring text = ProgramAutostartCommandLine().Str();
    const std::vector<std::wstring> args = ParseCommandLine(text);
    ASSERT_EQ(1u, args.size()) << testing::PrintToString(text);
    EXPECT_EQ(L"\"" + args[0] + L"\"", text);

    const std::wstring& path = args[0];
    ASSERT_GE(path.size(), 3u);
    EXPECT_TRUE(path[1] == L':' && path[2] == L'\\') << "a full path: " << testing::PrintToString(path);
    const DWORD dwAttributes = ::GetFileAttributesW(path.c_str());
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, dwAttributes);
    EXPECT_EQ(0u, dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(testenv::TestProgramDir() + L"\\settings_tests.exe", path);
}

}  // namespace
