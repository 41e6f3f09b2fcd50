// Tests of the real program with the real Subversion server beside it: the
// svnserve.exe and svnadmin.exe that this build made from Subversion's
// sources (no stand-in), reached with the real Linux client. The program's
// Start may return before the server runs, so the tests wait, bounded, for
// the state the dialog shows.
#pragma once

#include <string>

#include "ProgramFixture.h"

namespace testsupport {

// How long a start or a stop may take to show in the dialog.
constexpr DWORD kStateTimeoutMs = 60000;

class RealServerTest : public ProgramTest {
protected:
    void SetUp() override;

    // A copy of the program with the real svnserve.exe and svnadmin.exe
    // beside it (and no stand-in anywhere the program looks).
    static std::unique_ptr<ExternalApp> MakeApp();

    // The dialog shows the server running (Stop enabled, Start not), or
    // stopped; waited for.
    static bool WaitForRunning(const ExternalApp& app, DWORD dwTimeoutMs = kStateTimeoutMs);
    static bool WaitForStopped(const ExternalApp& app, DWORD dwTimeoutMs = kStateTimeoutMs);

    // Serving the root: a checkout, a commit and a log with the Linux client
    // through the port, and the commit landed in root\repo itself.
    static void ExpectServes(const std::wstring& root, unsigned nPort, const std::string& message);
    // root\repo's hooks\pre-commit.bat runs for a commit through the port:
    // one that refuses, naming the repository it was given, blocks the
    // commit with its words; one that allows lets the next commit land.
    static void ExpectPreCommitHookRuns(const std::wstring& root, unsigned nPort);

    // A folder name of letters outside ASCII that the ANSI code page holds:
    // svnserve.exe reads its arguments in that code page, so a root with
    // other letters cannot reach it. Empty when the code page holds none.
    static std::wstring NonAsciiName();
    // A root below base longer than MAX_PATH, in folders of ordinary length.
    static std::wstring LongRoot(const std::wstring& base);
};

// A root folder holding the repository "repo", made with the real svnadmin.exe.
class RealRepositoryRoot {
public:
    // The root is created (with its parents) when it does not exist.
    explicit RealRepositoryRoot(const std::wstring& root);
    ~RealRepositoryRoot();
    RealRepositoryRoot(const RealRepositoryRoot&) = delete;
    RealRepositoryRoot& operator=(const RealRepositoryRoot&) = delete;

    const std::wstring& Path() const { return m_root; }
    bool Made() const { return m_bMade; }
    const std::string& Output() const { return m_output; }

private:
    std::wstring m_root;
    bool m_bMade = false;
    std::string m_output;
};

// A Wine drive letter mapped to a Linux folder of its own (a symbolic link in
// the prefix's dosdevices folder), removed again with the object.
class MappedDrive {
public:
    MappedDrive();
    ~MappedDrive();
    MappedDrive(const MappedDrive&) = delete;
    MappedDrive& operator=(const MappedDrive&) = delete;

    bool Mapped() const { return m_letter != 0; }
    // "R:\"
    std::wstring Root() const { return std::wstring(1, m_letter) + L":\\"; }

private:
    wchar_t m_letter = 0;
    std::string m_link;
    std::string m_target;
};

// A temporary folder of the test (removed with the object).
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

}  // namespace testsupport
