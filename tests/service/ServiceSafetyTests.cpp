// The checks a creation or reconfiguration of the service makes: who may
// change the program, the root and the repositories' hooks and db folders,
// and whether the service sees the root. Wine gives every file to the user
// who runs the tests, so the files are read as an administrator's install
// (FileSeams.h) and the rights that matter come from Unix permission bits
// (chmod o+w gives Everyone write).
#include "service/ServiceSafety.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileSeams.h"
#include "LinuxCommand.h"
#include "TestEnvironment.h"
#include "UnixPath.h"
#include "common/ServerMessages.h"

namespace {

using testsupport::AdministratorInstalledFiles;
using testsupport::RecordingFileGrants;
using testsupport::ScopedFileSeams;

class ServiceSafetyTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = testenv::MakeTempDir(L"dw-svcsafety");
        ASSERT_FALSE(m_dir.empty());
        m_root = m_dir + L"\\root";
        m_program = m_dir + L"\\svn";
        for (const std::wstring& folder : {m_root, m_program, m_root + L"\\repo", m_root + L"\\repo\\hooks",
                                           m_root + L"\\repo\\db", m_root + L"\\other"}) {
            ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << folder;
        }
        HANDLE hFile = ::CreateFileW((m_program + L"\\svnserve.exe").c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
        ::CloseHandle(hFile);
        m_setup.strExecutable = (m_program + L"\\svnserve.exe").c_str();
        m_setup.strRepositoryRoot = m_root.c_str();
    }
    void TearDown() override { testenv::RemoveTree(m_dir); }

    static void MakeWritableByOthers(const std::wstring& path)
    {
        ASSERT_EQ(RunLinuxCommand("chmod o+w " + ShellQuote(UnixPathOf(path)), 10000).exitCode, 0);
    }

    std::wstring m_dir;
    std::wstring m_root;
    std::wstring m_program;
    ServiceSetup m_setup;
    AdministratorInstalledFiles m_files;
    RecordingFileGrants m_grants;
    ScopedFileSeams m_seams{m_files, m_grants};
};

// Answers every warning the same way and keeps them.
class ScriptedPrompt : public IServiceSafetyPrompt {
public:
    explicit ScriptedPrompt(bool bYes) : m_bYes(bYes) {}
    bool GoOnDespite(const CString& strWarning) override
    {
        warnings.push_back(strWarning.Str());
        return m_bYes;
    }
    std::vector<std::wstring> warnings;

private:
    bool m_bYes;
};

TEST_F(ServiceSafetyTest, FilesOnlyAdministratorsMayChangeGiveNoWarning)
{
    EXPECT_EQ(ServiceSafetyWarnings(m_setup), std::vector<CString>{});
    ScriptedPrompt prompt(false);
    EXPECT_TRUE(ConfirmServiceSafety(m_setup, prompt).Succeeded());
    EXPECT_TRUE(prompt.warnings.empty());
}

// A repository's hooks folder that others may add to: a hook script put
// there runs as the service.
TEST_F(ServiceSafetyTest, AWritableHooksFolderIsNamedAndANoStopsTheChange)
{
    const std::wstring hooks = m_root + L"\\repo\\hooks";
    MakeWritableByOthers(hooks);
    for (bool bYes : {false, true}) {
        SCOPED_TRACE(bYes ? "Yes" : "No");
        ScriptedPrompt prompt(bYes);
        const ElevatedResult result = ConfirmServiceSafety(m_setup, prompt);
        ASSERT_EQ(prompt.warnings.size(), 1u);
        const std::wstring& text = prompt.warnings[0];
        EXPECT_NE(text.find(hooks), std::wstring::npos) << text;
        EXPECT_NE(text.find(L"Everyone"), std::wstring::npos) << text;
        EXPECT_NE(text.find(L"NT SERVICE\\svnserve"), std::wstring::npos) << "the account it runs as: " << text;
        EXPECT_EQ(text.find(m_root + L"\\repo\\db"), std::wstring::npos) << "only what others may change";
        EXPECT_EQ(result.Succeeded(), bYes);
        if (!bYes) {
            EXPECT_EQ(result.dwError, static_cast<DWORD>(ERROR_CANCELLED));
            EXPECT_TRUE(result.strReason.IsEmpty()) << "the person said No and knows";
        }
    }
}

// The root, its db folders and the folders above the program's count too.
TEST_F(ServiceSafetyTest, TheRootADbFolderAndAFolderAboveTheProgramAreNamed)
{
    for (const std::wstring& path : {m_root, m_root + L"\\repo\\db", m_program + L"\\svnserve.exe"}) {
        SCOPED_TRACE(testing::Message() << path);
        MakeWritableByOthers(path);
        const std::vector<CString> warnings = ServiceSafetyWarnings(m_setup);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].Str().find(L": " + path + L"\r\n"), std::wstring::npos) << warnings[0].Str();
        RunLinuxCommand("chmod o-w " + ShellQuote(UnixPathOf(path)), 10000);
    }
}

// The service sees neither the user's mapped drives nor a share the way the
// user does.
TEST_F(ServiceSafetyTest, ANetworkRootIsWarnedAbout)
{
    m_setup.strRepositoryRoot = L"\\\\fileserver\\share\\repositories";
    const std::vector<CString> warnings = ServiceSafetyWarnings(m_setup);
    ASSERT_FALSE(warnings.empty());
    EXPECT_NE(warnings[0].Str().find(L"network path"), std::wstring::npos) << warnings[0].Str();
    EXPECT_NE(warnings[0].Str().find(m_setup.strRepositoryRoot.Str()), std::wstring::npos);
}

}  // namespace
