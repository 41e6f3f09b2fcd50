// The root's access as the real svnserve.exe applies it, with the real
// client, while the server keeps running: each change is written by the
// operation the dialog uses and takes effect at the client's next connection.
#include "ServerTestSupport.h"

#include "RealServer.h"

#include "access/PasswordFile.h"
#include "access/RootAccess.h"

using namespace testsupport;
using namespace servertest;

namespace {

// One run of the real svn client; 0 when it succeeded.
struct Svn {
    unsigned nPort;
    int Run(const std::string& user, const std::string& password, const std::string& command,
            const std::string& repository, std::string* pErr = nullptr) const
    {
        std::string line = "svn --non-interactive --no-auth-cache ";
        if (!user.empty()) line += "--username " + ShellQuote(user) + " --password " + ShellQuote(password) + " ";
        const std::string url = "svn://127.0.0.1:" + std::to_string(nPort) + "/" + repository;
        if (command == "ls")
            line += "ls " + ShellQuote(url);
        else  // a commit of a new folder
            line += "mkdir -m m " + ShellQuote(url + "/" + command);
        const LinuxCommandResult result = RunLinuxCommand(line, 30000);
        if (pErr) *pErr = result.err;
        return result.exitCode;
    }
};

class RealServerProcess {
public:
    bool Start(const std::wstring& exe, const std::wstring& root, unsigned nPort)
    {
        std::wstring commandLine = L"\"" + exe + L"\" -d -r \"" + root + L"\" --listen-port " +
                                   std::to_wstring(nPort) + L" --listen-host 127.0.0.1";
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        if (!::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                              &si, &m_pi))
            return false;
        return WaitUntil([&] { return !ReadGreeting(nPort, 500).empty(); }, 15000);
    }
    bool Running() const { return m_pi.hProcess && ::WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT; }
    ~RealServerProcess()
    {
        if (!m_pi.hProcess) return;
        ::TerminateProcess(m_pi.hProcess, 1);
        ::WaitForSingleObject(m_pi.hProcess, 5000);
        ::CloseHandle(m_pi.hProcess);
        ::CloseHandle(m_pi.hThread);
    }

private:
    PROCESS_INFORMATION m_pi = {};
};

TEST(RootAccessWithRealServer, ChangesTakeEffectAtTheNextConnection)
{
    if (!HaveRealServer()) GTEST_SKIP() << "this build has no real svnserve.exe";
    StartWinsock();
    const std::wstring dir = testenv::MakeTempDir(L"dw-access");
    const std::wstring root = dir + L"\\root";
    ASSERT_TRUE(::CreateDirectoryW(root.c_str(), nullptr));
    for (const wchar_t* pszName : {L"one", L"two"}) {
        std::string output;
        ASSERT_EQ(0u, RunRealAdmin(L"create \"" + root + L"\\" + pszName + L"\"", &output)) << output;
    }

    CRootAccess access;
    CString strProblem;
    auto save = [&] {
        ASSERT_TRUE(access.Save(strProblem)) << Utf8Of(strProblem.Str());
        ASSERT_TRUE(access.Open(root.c_str(), strProblem)) << Utf8Of(strProblem.Str());
    };
    ASSERT_TRUE(access.Open(root.c_str(), strProblem)) << Utf8Of(strProblem.Str());
    ASSERT_EQ(2u, access.Repositories().size());
    EXPECT_FALSE(access.Repositories()[0].bUsesRootFiles);
    EXPECT_NE(-1, access.Repositories()[0].strToday.Find(L"no password file"));
    for (RootRepository& repository : access.Repositories()) repository.bTakeOver = true;
    ASSERT_TRUE(access.AddUser(L"alice", L"secret", strProblem));
    ASSERT_TRUE(access.AddUser(L"J\u00f6rg", L"p\u00e4ss w\u00f6rd", strProblem));
    access.SetRules(RootRules{true, true});
    save();
    EXPECT_TRUE(access.Repositories()[1].bUsesRootFiles);

    const unsigned nPort = FreeLoopbackPort();
    RealServerProcess server;
    ASSERT_TRUE(server.Start(RealServerExe(), root, nPort));
    const Svn svn{nPort};
    const std::string jorg = "J\xC3\xB6rg", jorgPassword = "p\xC3\xA4ss w\xC3\xB6rd";
    std::string err;

    EXPECT_EQ(0, svn.Run("alice", "secret", "a1", "one", &err)) << err;          // a user added commits
    EXPECT_EQ(0, svn.Run(jorg, jorgPassword, "j1", "two", &err)) << err;         // non-ASCII name and password
    EXPECT_NE(0, svn.Run("alice", "wrong", "a2", "one", &err));                  // wrong password
    EXPECT_NE(-1, static_cast<int>(err.find("E170001"))) << err;
    EXPECT_NE(0, svn.Run("", "", "anon", "one", &err));                          // anonymous commit
    EXPECT_EQ(0, svn.Run("", "", "ls", "one", &err)) << err;                     // anonymous read, as set
    EXPECT_NE(0, svn.Run("", "", "ls", ".depotwarden", &err));                   // the files are not served
    EXPECT_NE(-1, static_cast<int>(err.find("No repository found"))) << err;

    access.SetRules(RootRules{false, true});
    save();
    EXPECT_NE(0, svn.Run("", "", "ls", "one", &err));                            // anonymous read refused now
    EXPECT_EQ(0, svn.Run("alice", "secret", "ls", "one", &err)) << err;

    access.SetRepositoryRules(1, RepositoryRules{RuleReadOnly, {}});
    save();
    EXPECT_NE(0, svn.Run("alice", "secret", "a3", "two", &err));                 // read-only refuses the commit
    EXPECT_EQ(0, svn.Run("alice", "secret", "ls", "two", &err)) << err;
    EXPECT_EQ(0, svn.Run("alice", "secret", "a4", "one", &err)) << err;          // the other still takes it

    access.SetRepositoryRules(1, RepositoryRules{RuleListedWriters, {L"J\u00f6rg"}});
    save();
    EXPECT_EQ(0, svn.Run(jorg, jorgPassword, "j2", "two", &err)) << err;         // the listed writer commits
    EXPECT_NE(0, svn.Run("alice", "secret", "a5", "two", &err));                 // the others may not

    ASSERT_TRUE(access.SetPassword(L"alice", L"changed", strProblem));
    save();
    EXPECT_NE(0, svn.Run("alice", "secret", "a6", "one", &err));
    EXPECT_EQ(0, svn.Run("alice", "changed", "a7", "one", &err)) << err;

    access.RemoveUser(L"alice");
    save();
    EXPECT_NE(0, svn.Run("alice", "changed", "a8", "one", &err));                // a removed user is refused
    EXPECT_EQ(0, svn.Run(jorg, jorgPassword, "j3", "one", &err)) << err;

    // A repository made later gets the root's access, and is served at once.
    std::string output;
    ASSERT_EQ(0u, RunRealAdmin(L"create \"" + root + L"\\three\"", &output)) << output;
    EXPECT_TRUE(GiveRootAccess(root.c_str(), (root + L"\\three").c_str(), strProblem)) << Utf8Of(strProblem.Str());
    EXPECT_EQ(0, svn.Run(jorg, jorgPassword, "j4", "three", &err)) << err;
    EXPECT_NE(0, svn.Run("", "", "anon", "three", &err));
    EXPECT_TRUE(server.Running());  // no restart at any point

    // The first change kept each svnserve.conf as svnadmin made it.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES,
              ::GetFileAttributesW((root + L"\\one\\conf\\svnserve.conf.before-depotwarden").c_str()));
    testenv::RemoveTree(dir);
}

}  // namespace
