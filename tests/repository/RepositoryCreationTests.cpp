// A new repository: the check of its name, where svnadmin.exe is looked for,
// and the tool's run with the real svnadmin.exe that this build made.
#include "ServerTestSupport.h"

#include "RealServer.h"
#include "common/ServerMessages.h"
#include "repository/RepositoryCreation.h"
#include "repository/RepositoryList.h"

using namespace servertest;

namespace {

bool MakeFile(const std::wstring& path)
{
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

std::wstring Formatted(const wchar_t* pszFormat, const std::wstring& text)
{
    CString s;
    s.Format(pszFormat, text.c_str());
    return s.GetString();
}

// A temporary folder, removed with the object.
class TempDir {
public:
    TempDir() : m_path(testenv::MakeTempDir(L"dw-newrepo")) {}
    ~TempDir() { testenv::RemoveTree(m_path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

// Sets PATH for the object's life.
class PathVariable {
public:
    explicit PathVariable(const std::wstring& value)
    {
        wchar_t buffer[32767];
        const DWORD n = ::GetEnvironmentVariableW(L"PATH", buffer, 32767);
        m_saved.assign(buffer, n);
        ::SetEnvironmentVariableW(L"PATH", value.c_str());
    }
    ~PathVariable() { ::SetEnvironmentVariableW(L"PATH", m_saved.c_str()); }
    PathVariable(const PathVariable&) = delete;
    PathVariable& operator=(const PathVariable&) = delete;

private:
    std::wstring m_saved;
};

}  // namespace

TEST(RepositoryNameTest, OneFolderNameThatWindowsAndSvnadminTakeAndThatIsFree)
{
    TempDir root;
    ASSERT_FALSE(root.Path().empty());
    ASSERT_TRUE(::CreateDirectoryW((root.Path() + L"\\existing").c_str(), nullptr));
    ASSERT_TRUE(MakeFile(root.Path() + L"\\notes.txt"));
    const std::wstring badCharacter = msg::kNameHasBadCharacter;
    const std::wstring endsBadly = msg::kNameEndsBadly;
    auto reserved = [](const std::wstring& name) { return Formatted(msg::kNameReserved, name); };
    auto taken = [&](const std::wstring& name) { return Formatted(msg::kNameTaken, root.Path() + L"\\" + name); };
    CString tooLong;
    tooLong.Format(msg::kNameTooLong, kMaxRepositoryName);

    // name, the reason expected (empty: accepted)
    const struct {
        std::wstring name;
        std::wstring reason;
    } rows[] = {
        {L"project", L""},
        {L"my project", L""},
        {L"web.site", L""},
        {L"caf\x00E9", L""},  // in the ANSI code page (1252 under Wine)
        {L"CONSOLE", L""},
        {L"COM10", L""},
        {L"LPT", L""},
        {L"nul-repo", L""},
        {std::wstring(kMaxRepositoryName, L'r'), L""},
        {L"", msg::kNameEmpty},
        {L"a\\b", badCharacter},
        {L"a/b", badCharacter},
        {L"C:x", badCharacter},
        {L"a*b", badCharacter},
        {L"a?b", badCharacter},
        {L"a\"b", badCharacter},
        {L"a<b", badCharacter},
        {L"a>b", badCharacter},
        {L"a|b", badCharacter},
        {L"a\tb", badCharacter},
        {L"project.", endsBadly},
        {L"project ", endsBadly},
        {L".", endsBadly},
        {L"..", endsBadly},
        {L"CON", reserved(L"CON")},
        {L"con", reserved(L"con")},
        {L"Nul.txt", reserved(L"Nul.txt")},
        {L"aux .svn", reserved(L"aux .svn")},
        {L"COM1", reserved(L"COM1")},
        {L"lpt9", reserved(L"lpt9")},
        {L"COM\x00B9", reserved(L"COM\x00B9")},
        {L"CONIN$", reserved(L"CONIN$")},
        {std::wstring(kMaxRepositoryName + 1, L'r'), tooLong.GetString()},
        {L"existing", taken(L"existing")},
        {L"EXISTING", taken(L"EXISTING")},
        {L"notes.txt", taken(L"notes.txt")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "name " << testing::PrintToString(Utf8Of(row.name)));
        EXPECT_EQ(CheckRepositoryName(root.Path().c_str(), row.name.c_str()).GetString(), row.reason);
    }

    // Letters the ANSI code page lacks would reach svnadmin.exe as '?'.
    if (::GetACP() == 1252) {
        CString outside;
        outside.Format(msg::kNameOutsideCodePage, 1252u);
        EXPECT_EQ(CheckRepositoryName(root.Path().c_str(), L"\x4E2D\x6587").GetString(), std::wstring(outside));
    }
}

TEST(RepositoryNameTest, TheRepositoryGoesDirectlyIntoTheRoot)
{
    const struct {
        const wchar_t* root;
        const wchar_t* path;
    } rows[] = {
        {L"C:\\Repositories", L"C:\\Repositories\\project"},
        {L"C:\\Repositories\\", L"C:\\Repositories\\project"},
        {L"C:/Repositories/", L"C:/Repositories/project"},
        {L"R:\\", L"R:\\project"},
        {L"\\\\server\\share", L"\\\\server\\share\\project"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << Utf8Of(row.root));
        EXPECT_EQ(RepositoryPathInRoot(row.root, L"project").GetString(), std::wstring(row.path));
    }
}

// svnadmin.exe beside the program wins; then the one beside the server
// executable, named by its path or found by the program search by its bare
// name. A folder of that name is no program.
TEST(RepositoryAdminTest, BesideTheProgramFirstThenBesideTheServer)
{
    TempDir program;
    TempDir server;
    TempDir folders;
    const std::wstring programAdmin = program.Path() + L"\\svnadmin.exe";
    const std::wstring serverAdmin = server.Path() + L"\\svnadmin.exe";
    const std::wstring serverExe = server.Path() + L"\\svnserve.exe";
    ASSERT_TRUE(MakeFile(serverExe));
    // A program folder whose svnadmin.exe is a folder.
    ASSERT_TRUE(::CreateDirectoryW((folders.Path() + L"\\svnadmin.exe").c_str(), nullptr));

    const struct {
        const char* what;
        bool bProgramAdmin;
        bool bServerAdmin;
        std::wstring programFolder;
        std::wstring serverPath;
        std::wstring expected;
    } rows[] = {
        {"both", true, true, program.Path(), serverExe, programAdmin},
        {"both, program folder with a backslash", true, true, program.Path() + L"\\", serverExe, programAdmin},
        {"beside the server only", false, true, program.Path(), serverExe, serverAdmin},
        {"server path with forward slashes", false, true, program.Path(), server.Path() + L"/svnserve.exe",
         server.Path() + L"\\svnadmin.exe"},
        {"a folder beside the program", false, true, folders.Path(), serverExe, serverAdmin},
        {"beside the program only", true, false, program.Path(), serverExe, programAdmin},
        {"beside the program, no server", true, false, program.Path(), L"", programAdmin},
        {"neither", false, false, program.Path(), serverExe, L""},
        {"no server known", false, true, program.Path(), L"", L""},
        {"bare name on PATH", false, true, program.Path(), L"svnserve.exe", serverAdmin},
        {"bare name without extension", false, true, program.Path(), L"svnserve", serverAdmin},
        {"bare name found nowhere", false, true, program.Path(), L"no-such-server.exe", L""},
    };
    PathVariable path(server.Path() + L";C:\\windows\\system32");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ::DeleteFileW(programAdmin.c_str());
        ::DeleteFileW(serverAdmin.c_str());
        if (row.bProgramAdmin) {
            ASSERT_TRUE(MakeFile(programAdmin));
        }
        if (row.bServerAdmin) {
            ASSERT_TRUE(MakeFile(serverAdmin));
        }
        const CString found = FindRepositoryAdmin(row.programFolder.c_str(), row.serverPath.c_str());
        EXPECT_EQ(_wcsicmp(found, row.expected.c_str()), 0)
            << Utf8Of(found.GetString()) << " instead of " << Utf8Of(row.expected);
    }
}

// The run of the real svnadmin.exe, reported through the event window while
// the thread's message loop runs.
class RepositoryCreationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::HaveRealServer()) GTEST_SKIP() << "this build made no svnadmin.exe";
        ASSERT_FALSE(m_dir.Path().empty());
        m_nSavedTimeout = CRepositoryCreation::s_nTimeoutMs;
    }
    void TearDown() override { CRepositoryCreation::s_nTimeoutMs = m_nSavedTimeout; }

    // Starts the creation and runs the message loop until it has reported.
    CServerResult Create(const std::wstring& root, const std::wstring& name)
    {
        CServerResult outcome = CServerResult::InProgress();
        int nReports = 0;
        const CServerResult started = m_creation.Start(testsupport::RealAdminExe().c_str(), root.c_str(), name.c_str(),
                                                       [&](const CServerResult& result) {
                                                           outcome = result;
                                                           ++nReports;
                                                       });
        if (!started.IsPending()) return started;
        EXPECT_TRUE(m_creation.IsRunning());
        EXPECT_TRUE(m_sink.PumpUntil([&] { return nReports > 0; }, 60000)) << "no report";
        // Reported once, and not running any more when it is.
        m_sink.PumpFor(100);
        EXPECT_EQ(nReports, 1);
        EXPECT_FALSE(m_creation.IsRunning());
        return outcome;
    }

    TempDir m_dir;
    MessageSink m_sink;
    CRepositoryCreation m_creation;
    DWORD m_nSavedTimeout = 0;
};

// A root that does not exist yet is made with every missing parent; the
// repository is one the Linux svnlook reads.
TEST_F(RepositoryCreationTest, MakesTheRepositoryAndAMissingRoot)
{
    for (const std::wstring& root : {m_dir.Path(), m_dir.Path() + L"\\new\\root with spaces\\"}) {
        SCOPED_TRACE(Utf8Of(root));
        const CServerResult result = Create(root, L"project");
        ASSERT_TRUE(result.Succeeded()) << Utf8Of(result.Reason().GetString());
        const std::wstring path = RepositoryPathInRoot(root.c_str(), L"project").GetString();
        EXPECT_EQ(m_creation.RepositoryPath().GetString(), path);
        EXPECT_TRUE(IsRepositoryFolder(path.c_str()));
        EXPECT_EQ(testsupport::YoungestRevision(path), 0);
    }
}

// What svnadmin.exe says is what the user reads, below our own line.
TEST_F(RepositoryCreationTest, AFailureCarriesTheToolsOwnWords)
{
    const std::wstring file = m_dir.Path() + L"\\a file";
    ASSERT_TRUE(MakeFile(file));
    const CServerResult result = Create(file, L"project");
    ASSERT_TRUE(result.IsFailed());
    CString head;
    head.Format(msg::kRepositoryNotCreated, (file + L"\\project").c_str(), 1ul);
    const std::wstring reason = result.Reason().GetString();
    EXPECT_EQ(reason.compare(0, head.GetLength() + wcslen(msg::kAdminOutputHeading),
                             std::wstring(head) + msg::kAdminOutputHeading),
              0)
        << Utf8Of(reason);
    EXPECT_NE(reason.find(L"svnadmin: E720003: Can't create directory '" + file + L"\\project'"), std::wstring::npos)
        << Utf8Of(reason);
}

// Refusals come back at once: a root with a quote, a root that cannot be
// made, and a tool that cannot be started.
TEST_F(RepositoryCreationTest, RefusalsComeBackAtOnce)
{
    const std::wstring file = m_dir.Path() + L"\\a file";
    ASSERT_TRUE(MakeFile(file));
    const struct {
        const char* what;
        std::wstring admin;
        std::wstring root;
        std::wstring reasonStart;
    } rows[] = {
        {"quote", testsupport::RealAdminExe(), m_dir.Path() + L"\\a\"b", msg::kRootHasQuote},
        {"root below a file", testsupport::RealAdminExe(), file + L"\\root",
         Formatted(msg::kRootNotCreated, file + L"\\root") + L"\r\n\r\n"},
        {"no tool", m_dir.Path() + L"\\svnadmin.exe", m_dir.Path(), L"svnadmin.exe could not be started.\r\n\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        bool bReported = false;
        const CServerResult result = m_creation.Start(row.admin.c_str(), row.root.c_str(), L"project",
                                                      [&](const CServerResult&) { bReported = true; });
        ASSERT_TRUE(result.IsFailed());
        EXPECT_EQ(std::wstring(result.Reason().GetString()).compare(0, row.reasonStart.size(), row.reasonStart), 0)
            << Utf8Of(result.Reason().GetString());
        EXPECT_FALSE(m_creation.IsRunning());
        m_sink.PumpFor(50);
        EXPECT_FALSE(bReported);
    }
}

// A tool that takes too long is ended, and the creation reported failed,
// so the dialog is not left busy.
TEST_F(RepositoryCreationTest, AToolThatTakesTooLongIsEnded)
{
    // Far less than a process start takes under Wine.
    CRepositoryCreation::s_nTimeoutMs = 10;
    const CServerResult result = Create(m_dir.Path(), L"project");
    ASSERT_TRUE(result.IsFailed());
    CString head;
    head.Format(msg::kRepositoryTimedOut, (m_dir.Path() + L"\\project").c_str(), 1ul);
    EXPECT_EQ(std::wstring(result.Reason().GetString()).compare(0, head.GetLength(), head.GetString()), 0)
        << Utf8Of(result.Reason().GetString());
}
