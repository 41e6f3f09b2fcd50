#include "RealServerFixture.h"

#include <windows.h>

#include <cstdlib>

#include "GuiThread.h"
#include "LinuxCommand.h"
#include "RealServer.h"
#include "TestEnvironment.h"
#include "UnixPath.h"
#include "resource.h"

namespace testsupport {

namespace {

// Creates the folder and its parents, whatever its length.
bool CreateFolders(const std::wstring& path)
{
    std::wstring full = path;
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    if (full.size() <= 3) return true;  // a drive's root
    const std::wstring extended = L"\\\\?\\" + full;
    if (::CreateDirectoryW(extended.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS) return true;
    const size_t slash = full.find_last_of(L'\\');
    if (slash == std::wstring::npos || !CreateFolders(full.substr(0, slash))) return false;
    return ::CreateDirectoryW(extended.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

bool WriteTextFile(const std::wstring& path, const std::string& text)
{
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD dwWritten = 0;
    const bool bWritten = ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &dwWritten, nullptr) &&
                          dwWritten == text.size();
    ::CloseHandle(h);
    return bWritten;
}

}  // namespace

void RealServerTest::SetUp()
{
    ProgramTest::SetUp();
    if (!HaveRealServer()) GTEST_SKIP() << "this build made no svnserve.exe (DEPOTWARDEN_BUILD_SVNSERVE is off)";
}

std::unique_ptr<ExternalApp> RealServerTest::MakeApp()
{
    // SetUp has made sure that the build made the real server, which
    // ExternalApp then places.
    return std::unique_ptr<ExternalApp>(new ExternalApp(L"depotwarden.exe", true));
}

bool RealServerTest::WaitForRunning(const ExternalApp& app, DWORD dwTimeoutMs)
{
    return WaitUntil([&] { return app.Enabled(IDC_STOP) && !app.Enabled(IDC_START); }, dwTimeoutMs);
}

bool RealServerTest::WaitForStopped(const ExternalApp& app, DWORD dwTimeoutMs)
{
    return WaitUntil([&] { return app.Enabled(IDC_START) && !app.Enabled(IDC_STOP); }, dwTimeoutMs);
}

void RealServerTest::ExpectServes(const std::wstring& root, unsigned nPort, const std::string& message)
{
    std::string output;
    EXPECT_TRUE(CheckoutCommitLog(nPort, "repo", message, &output)) << output;
    std::wstring repository = root;
    if (repository.back() != L'\\') repository += L'\\';
    EXPECT_EQ(YoungestRevision(repository + L"repo"), 1) << "the commit did not land in the root's repository";
}

void RealServerTest::ExpectPreCommitHookRuns(const std::wstring& root, unsigned nPort)
{
    std::wstring repository = root;
    if (repository.back() != L'\\') repository += L'\\';
    repository += L"repo";
    const std::wstring hook = repository + L"\\hooks\\pre-commit.bat";
    ASSERT_TRUE(WriteTextFile(hook, "@echo off\r\necho pre-commit refused %1 1>&2\r\nexit 1\r\n"));
    std::string output;
    EXPECT_FALSE(CheckoutCommitLog(nPort, "repo", "refused by the hook", &output)) << output;
    EXPECT_NE(output.find("pre-commit refused "), std::string::npos) << "the hook did not run: " << output;
    // The server hands the hook the repository's path in Windows' form.
    EXPECT_NE(output.find("\\repo"), std::string::npos) << output;
    EXPECT_EQ(output.find("/repo\n"), std::string::npos) << output;
    EXPECT_EQ(YoungestRevision(repository), 0) << "the refused commit landed";

    ASSERT_TRUE(WriteTextFile(hook, "@exit 0\r\n"));
    EXPECT_TRUE(CheckoutCommitLog(nPort, "repo", "allowed by the hook", &output)) << output;
    EXPECT_EQ(YoungestRevision(repository), 1) << "the allowed commit did not land";
    ::DeleteFileW(hook.c_str());
}

std::wstring RealServerTest::NonAsciiName()
{
    const std::wstring name = L"D\u00e9p\u00f4t \u00dcbers\u00eecht \u00df\u00e6\u00f8";
    BOOL bDefaultUsed = FALSE;
    char buffer[128];
    int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, buffer, sizeof(buffer), nullptr,
                                  &bDefaultUsed);
    return n > 0 && !bDefaultUsed ? name : std::wstring();
}

std::wstring RealServerTest::LongRoot(const std::wstring& base)
{
    std::wstring root = base;
    for (int i = 0; root.size() < 300; ++i) root += L"\\a-rather-long-folder-name-" + std::to_wstring(i);
    return root;
}

RealRepositoryRoot::RealRepositoryRoot(const std::wstring& root) : m_root(root)
{
    if (!CreateFolders(root)) {
        m_output = "cannot create the folder, error " + std::to_string(::GetLastError());
        return;
    }
    std::wstring repository = root;
    if (repository.back() != L'\\') repository += L'\\';
    m_bMade = CreateWritableRepository(repository + L"repo", &m_output);
}

RealRepositoryRoot::~RealRepositoryRoot()
{
    std::wstring repository = m_root;
    if (repository.back() != L'\\') repository += L'\\';
    testenv::RemoveTree(repository + L"repo");
}

MappedDrive::MappedDrive()
{
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr || *prefix == '\0') return;
    LinuxCommandResult made = RunLinuxCommand("mktemp -d", 10000);
    if (!made.started || made.exitCode != 0) return;
    std::string target = made.out;
    while (!target.empty() && (target.back() == '\n' || target.back() == '\r')) target.pop_back();
    for (wchar_t letter = L'R'; letter <= L'Y'; ++letter) {
        const std::string link = std::string(prefix) + "/dosdevices/" + static_cast<char>(letter - L'A' + 'a') + ":";
        // ln -s refuses an existing name, so a letter in use stays untouched.
        LinuxCommandResult r = RunLinuxCommand("ln -s " + ShellQuote(target) + " " + ShellQuote(link), 10000);
        if (r.started && r.exitCode == 0) {
            m_letter = letter;
            m_link = link;
            m_target = target;
            return;
        }
    }
    RunLinuxCommand("rmdir " + ShellQuote(target), 10000);
}

MappedDrive::~MappedDrive()
{
    if (m_letter == 0) return;
    RunLinuxCommand("rm -f " + ShellQuote(m_link) + "; rm -rf " + ShellQuote(m_target), 30000);
}

TempFolder::TempFolder() : m_path(testenv::MakeTempDir(L"real")) {}

TempFolder::~TempFolder()
{
    testenv::RemoveTree(m_path);
}

}  // namespace testsupport
