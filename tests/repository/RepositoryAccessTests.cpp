// Who may commit, read from svnserve.conf: a table of configuration texts
// whose outcome the real svnserve confirms (anonymous commits that succeed or
// fail against it), repositories made by the real svnadmin, files that
// cannot be read, and the text of the warnings.
#include "ServerTestSupport.h"

#include "LogTestSupport.h"
#include "StandinServer.h"

#include "repository/RepositoryAccess.h"
#include "repository/SvnConfigFile.h"

using namespace logtest;

namespace {

TEST(SvnConfigFile, ReadsOptionsAsSvnserveDoes)
{
    // text, section, option, the value (null: not set), or the parse error
    const struct {
        const char* text;
        const char* section;
        const char* option;
        const char* value;
        // Null marks a text that must parse; the line number in a message counts from 1 and
        // includes blank lines.
        const wchar_t* error;
    } kCases[] = {
        {"[general]\nanon-access = write\n", "general", "anon-access", "write", nullptr},
        {"[general]\nanon-access=write", "general", "anon-access", "write", nullptr},
        {"[general]\nanon-access : write\n", "general", "anon-access", "write", nullptr},
        {"[general]\n\tanon-access\t=\twrite\t \n", "general", "anon-access", nullptr, L"line 2: Option expected"},
        {"[general]\nanon-access\t=\twrite\t \n", "general", "anon-access", "write", nullptr},
        {"[GENERAL]\nANON-Access = Write\n", "general", "anon-access", "Write", nullptr},
        {"[general]\nanon-access = none # everyone\n", "general", "anon-access", "none # everyone", nullptr},
        {"[general]\n# anon-access = write\n", "general", "anon-access", nullptr, nullptr},
        {"[general]\n;anon-access = write\n", "general", "anon-access", nullptr, nullptr},
        {"[general]\nrealm = a\n  b  \n\tc\n", "general", "realm", "a b c", nullptr},
        {"[general]\nrealm =\n  b\n", "general", "realm", " b", nullptr},
        {"[general]\nrealm = a\n\n  b\n", "general", "realm", nullptr, L"line 4: Option expected"},
        {"[general]\nrealm = a\n  # not a comment\n", "general", "realm", "a # not a comment", nullptr},
        {"[general]\nrealm = a\nrealm = b\n", "general", "realm", "b", nullptr},
        {"[general]\nrealm = a = b: c\n", "general", "realm", "a = b: c", nullptr},
        {"\xEF\xBB\xBF[general]\r\nrealm = a\r\n", "general", "realm", "a", nullptr},
        {"[general] anything\nrealm = a\n", "general", "realm", "a", nullptr},
        {"[ general ]\nrealm = a\n", "general", "realm", nullptr, nullptr},
        {"[ general ]\nrealm = a\n", " general ", "realm", "a", nullptr},
        {"[DEFAULT]\nrealm = d\n[general]\nx = 1\n", "general", "realm", "d", nullptr},
        {"[default]\nrealm = d\n[general]\nrealm = g\n", "general", "realm", "g", nullptr},
        {"[DEFAULT]\nrealm = d\n[general]\n", "general", "realm", nullptr, nullptr},
        {"", "general", "realm", nullptr, nullptr},
        {"realm = a\n", "general", "realm", nullptr, L"line 1: Section header expected"},
        {"[]\nrealm = a\n", "general", "realm", nullptr, L"line 2: Section header expected"},
        {"[general\nrealm = a\n", "general", "realm", nullptr, L"line 1: Section header must end with ']'"},
        {" [general]\n", "general", "realm", nullptr, L"line 1: Section header must start in the first column"},
        {"[general]\n # comment\n", "general", "realm", nullptr, L"line 2: Comment must start in the first column"},
        {"[general]\nrealm a\n", "general", "realm", nullptr, L"line 2: Option must end with ':' or '='"},
        {"[general]\nrealm = a\n\x01\n", "general", "realm", nullptr, L"line 3: Option must end with ':' or '='"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "text [" << c.text << "] " << c.section << "/" << c.option);
        CSvnConfigFile config;
        CString strError;
        // Comparing with FALSE turns the BOOL into a real bool, so any nonzero result counts as
        // success.
        EXPECT_EQ(c.error == nullptr, config.Parse(c.text, strError) != FALSE);
        // A successful parse must leave the error text empty.
        EXPECT_EQ(std::wstring(c.error ? c.error : L""), strError.Str());
        std::string value;
        const BOOL bSet = config.Get(c.section, c.option, value);
        EXPECT_EQ(c.value != nullptr, bSet != FALSE);
        // The values are compared only when one is expected and one was found. Building a
        // std::string from the null pointer of an unset row would be undefined, and the mismatch
        // itself is already reported above.
        if (c.value && bSet) {
            EXPECT_EQ(std::string(c.value), value);
        }
    }
}

// One repository's svnserve.conf, what the program makes of it, and what the
// real server does when an anonymous client commits.
struct AccessCase {
    // Also the folder name, the path part of the svn URL and the name expected in the finding.
    // Keep it plain ASCII without characters that need URL encoding, since it is widened char by
    // char and put into the URL as it stands.
    const char* name;   // the repository's name
    const char* conf;   // svnserve.conf; null: the file is removed
    RepositoryAccessProblem problem;
    // Independent of the problem: the "reference" row is undetermined for the program although the
    // server takes the commit.
    bool bAnonymousCommits;  // the real server takes an anonymous commit
    // Digits only; the test against the server puts the "E" in front before searching the output.
    const char* refusal;     // the real server refuses every connection with this code, or null
};

// Without settings, anonymous users may read and writing needs a login, so an empty file with no
// password-db lets nobody commit. Values are matched exactly: "Write", "write # anyone" and the
// continued " write" do not grant writing. A missing password file outranks anonymous write,
// because the server then refuses every connection. "read-only" and "no-anonymous" are fine
// because nobody is granted write access there, so no login is lacking for it. An authz-db also
// silences the anonymous-write warning, as its rules may take the right away.
const AccessCase kAccessCases[] = {
    {"empty", "", AccessNobodyCanCommit, false, nullptr},
    {"no-file", nullptr, AccessNobodyCanCommit, false, nullptr},
    {"anon-write", "[general]\nanon-access = write\n", AccessAnonymousWrite, true, nullptr},
    {"upper-names", "[GENERAL]\nANON-ACCESS = write\n", AccessAnonymousWrite, true, nullptr},
    {"upper-value", "[general]\nanon-access = Write\n", AccessNobodyCanCommit, false, nullptr},
    {"comment-in-value", "[general]\nanon-access = write # anyone\n", AccessNobodyCanCommit, false, nullptr},
    {"continued", "[general]\nanon-access =\n  write\n", AccessNobodyCanCommit, false, nullptr},
    {"last-wins-none", "[general]\nanon-access = write\nanon-access = none\n", AccessNobodyCanCommit, false,
     nullptr},
    {"last-wins-write", "[general]\nanon-access = none\nanon-access = write\n", AccessAnonymousWrite, true,
     nullptr},
    {"bom-crlf", "\xEF\xBB\xBF[general]\r\nanon-access = write\r\n", AccessAnonymousWrite, true, nullptr},
    {"colon", "[general]\nanon-access : write\n", AccessAnonymousWrite, true, nullptr},
    {"default-section", "[DEFAULT]\nanon-access = write\n[general]\nrealm = x\n", AccessAnonymousWrite, true,
     nullptr},
    {"default-empty-general", "[DEFAULT]\nanon-access = write\n[general]\n", AccessNobodyCanCommit, false,
     nullptr},
    {"spaced-section", "[ general ]\nanon-access = write\n", AccessNobodyCanCommit, false, nullptr},
    {"read-only", "[general]\nanon-access = read\nauth-access = read\n", AccessFine, false, nullptr},
    {"no-anonymous", "[general]\nanon-access = none\nauth-access = none\n", AccessFine, false, nullptr},
    {"password", "[general]\nanon-access = none\npassword-db = passwd\n", AccessFine, false, nullptr},
    {"password-missing", "[general]\npassword-db = no-such-passwd\n", AccessPasswordFileMissing, false, "215004"},
    {"password-missing-anon-write", "[general]\nanon-access = write\npassword-db = no-such-passwd\n",
     AccessPasswordFileMissing, false, "215004"},
    {"authz-read", "[general]\nanon-access = write\nauthz-db = authz-read\n", AccessFine, false, nullptr},
    {"sasl", "[general]\nanon-access = none\n[sasl]\nuse-sasl = true\n", AccessFine, false, nullptr},
    {"no-section", "anon-access = write\n", AccessUndetermined, false, "200002"},
    {"indented-option", "[general]\n  anon-access = write\n", AccessUndetermined, false, "200002"},
    {"no-separator", "[general]\nanon-access    write\n", AccessUndetermined, false, "200002"},
    {"open-section", "[general\nanon-access = write\n", AccessUndetermined, false, "200002"},
    {"indented-comment", "[general]\n # anon-access = write\n", AccessUndetermined, false, "200002"},
    {"bad-boolean", "[general]\nanon-access = write\n[sasl]\nuse-sasl = maybe\n", AccessUndetermined, false,
     "125009"},
    // svnserve expands the reference; this reader says nothing rather than guess.
    {"reference", "[general]\nanon-access = %(x)s\nx = write\n", AccessUndetermined, true, nullptr},
};

// A root with one repository per case, made by the real svnadmin, with the
// case's svnserve.conf and the files the cases name.
class AccessCaseRoot {
public:
    // Failures are reported with EXPECT because the ASSERT macros return from the function, which
    // a constructor does not allow. A failed step therefore does not stop the remaining cases from
    // being set up.
    AccessCaseRoot()
    {
        for (const AccessCase& c : kAccessCases) {
            // Widens the name one char at a time, which is correct for ASCII only.
            const std::wstring name(c.name, c.name + strlen(c.name));
            EXPECT_TRUE(CreateRepository(m_root.Path(), name)) << c.name;
            const std::wstring conf = m_root / name + L"\\conf\\";
            // A new repository comes with its own svnserve.conf, so the null case has to delete
            // it. An empty string is a different case: the file stays but has no content.
            if (c.conf)
                EXPECT_TRUE(WriteBytes(conf + L"svnserve.conf", c.conf));
            else
                EXPECT_TRUE(::DeleteFileW((conf + L"svnserve.conf").c_str()));
            // Written for every case, also those that do not name it. The name no-such-passwd must
            // never be created here, since two cases depend on its absence.
            EXPECT_TRUE(WriteBytes(conf + L"passwd", "[users]\nalice = secret\n"));
            // Gives everyone read access and nobody write access, so in "authz-read" the commit
            // fails despite anon-access = write.
            EXPECT_TRUE(WriteBytes(conf + L"authz-read", "[/]\n* = r\n"));
        }
    }
    // The reference is valid only as long as this object lives.
    const std::wstring& Path() const { return m_root.Path(); }

private:
    TempFolder m_root{L"dw-access"};
};

// Checks the program's reading alone, without a server. The fields of a finding go together: the
// three problems that concern the user carry a warning, an undetermined result carries a detail
// instead, and a fine one carries neither.
TEST(RepositoryAccess, ClassifiesEachConfiguration)
{
    AccessCaseRoot root;
    for (const AccessCase& c : kAccessCases) {
        SCOPED_TRACE(c.name);
        const std::wstring name(c.name, c.name + strlen(c.name));
        const RepositoryAccessFinding finding = CheckRepositoryAccess((root.Path() + L"\\" + name).c_str(), name.c_str());
        EXPECT_EQ(c.problem, finding.problem) << finding.strDetail.Str();
        EXPECT_EQ(name, finding.strRepository.Str());
        // Extend this condition when a problem that warns is added, or its rows will fail on the
        // next check.
        const bool bWarns = c.problem == AccessAnonymousWrite || c.problem == AccessNobodyCanCommit ||
                            c.problem == AccessPasswordFileMissing;
        EXPECT_EQ(bWarns, !finding.strWarning.IsEmpty()) << finding.strWarning.Str();
        if (bWarns) {
            // The warnings of several repositories are shown together, so each has to say which
            // one it means.
            EXPECT_NE(std::wstring::npos, finding.strWarning.Str().find(name));
        }
        EXPECT_EQ(c.problem == AccessUndetermined, !finding.strDetail.IsEmpty());
    }
}

// The classifier gets the configuration as text, and the folder only serves to find the password
// file; no svnserve.conf exists here. The wording depends on anonymous reading: by default it is
// still allowed, so nobody can "commit", while anon-access = none shuts out readers too, so nobody
// can "use" the repository.
TEST(RepositoryAccess, WarningsNameTheRepositoryAndTheSetting)
{
    TempFolder conf(L"dw-access");
    const struct {
        const char* conf;
        const wchar_t* warning;
    } kCases[] = {
        {"[general]\nanon-access = write\n", L"Anyone who reaches this computer can commit to Project X."},
        {"", L"Nobody can commit to Project X: svnserve.conf requires a login for writing but names no password-db."},
        {"[general]\nanon-access = none\n", L"Nobody can use Project X: svnserve.conf requires a login but names no "
                                            L"password-db."},
        {"[general]\nanon-access = none\npassword-db = passwd\n", L""},
    };
    // The last row needs this file; without it the result would be the warning about a missing
    // password-db.
    ASSERT_TRUE(WriteBytes(conf / L"passwd", "[users]\n"));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.conf);
        EXPECT_EQ(std::wstring(c.warning), ClassifySvnserveConf(L"Project X", c.conf, conf.Path().c_str()).strWarning.Str());
    }
}

// Runs the same table against svnserve, so that a row's expected problem cannot drift from what
// the server does. The commit is a mkdir straight to the URL, which needs no working copy.
TEST(RepositoryAccess, RealServerAgreesWithEachClassification)
{
    AccessCaseRoot root;
    const unsigned nPort = servertest::FreeLoopbackPort();
    // Declared after the root and so destroyed before it: the server object goes first, then the
    // folder it serves.
    LinuxProcess server;
    ASSERT_TRUE(server.Start("exec svnserve --foreground -d -r " + Q(root.Path()) + " --listen-port " +
                             std::to_string(nPort) + " --listen-host 127.0.0.1"));
    ASSERT_TRUE(servertest::WaitUntil([&] { return testsupport::PortAccepts(nPort); }, 10000));
    for (const AccessCase& c : kAccessCases) {
        SCOPED_TRACE(c.name);
        std::string output;
        // Each case has a repository of its own, so trunk cannot exist yet and a failure is not
        // caused by an earlier row.
        const int nExit = Linux("svn mkdir -m anonymous svn://127.0.0.1:" + std::to_string(nPort) + "/" + c.name +
                                    "/trunk" + kSvnOptions,
                                &output);
        EXPECT_EQ(c.bAnonymousCommits, nExit == 0) << output;
        // For example "215004" is looked up as "E215004" in the client's output. Rows without a
        // code but with a failed commit are told apart by the message below.
        if (c.refusal) {
            EXPECT_NE(std::string::npos, output.find(std::string("E") + c.refusal)) << output;
        }
        // A nonzero exit alone could have other causes, so the output must also show that access
        // was denied.
        if (c.problem == AccessNobodyCanCommit) {
            // Refused as anonymous, with no password-db to log in with.
            EXPECT_TRUE(output.find("Authorization failed") != std::string::npos ||
                        output.find("No access allowed to this repository") != std::string::npos)
                << output;
        }
    }
}

// Works on configurations as they come from svnadmin, with small edits, and follows them through
// the scan of a whole root.
TEST(RepositoryAccess, RepositoriesAsSvnadminMakesThem)
{
    TempFolder root(L"dw-access");
    for (const wchar_t* name : {L"open", L"untouched", L"locked"}) ASSERT_TRUE(CreateRepository(root.Path(), name));
    ASSERT_TRUE(WriteBytes(root / L"open\\conf\\svnserve.conf", "[general]\nanon-access = write\n"));
    // svnadmin's own svnserve.conf names passwd, commented out, and writes
    // that file: uncommenting the line is all it takes.
    std::string conf = ReadBytes(root / L"locked\\conf\\svnserve.conf");
    // Checked first because replace throws when find returns npos, which would hide the real
    // cause: a template with different text.
    ASSERT_NE(std::string::npos, conf.find("# password-db = passwd"));
    // 22 is the length of "# password-db = passwd". The hash and the space after it must both go,
    // since an option that does not start in the first column is a parse error.
    conf.replace(conf.find("# password-db = passwd"), 22, "password-db = passwd");
    ASSERT_NE(std::string::npos, conf.find("# anon-access = read"));
    // 20 is the length of "# anon-access = read".
    conf.replace(conf.find("# anon-access = read"), 20, "anon-access = none");
    ASSERT_TRUE(WriteBytes(root / L"locked\\conf\\svnserve.conf", conf));
    // The password file has to be there already, or "locked" would be reported for a missing file
    // and the count below would be 3.
    ASSERT_TRUE(FileExists(root / L"locked\\conf\\passwd"));

    const std::vector<RepositoryAccessFinding> warnings = FindAccessWarnings(root.Path().c_str());
    // Fatal, because the lines below index the vector. "locked" is absent: repositories without a
    // warning are left out rather than listed as fine.
    ASSERT_EQ(2u, warnings.size());
    EXPECT_EQ(L"open", warnings[0].strRepository.Str());
    EXPECT_EQ(L"Anyone who reaches this computer can commit to open.", warnings[0].strWarning.Str());
    EXPECT_EQ(L"untouched", warnings[1].strRepository.Str());
    EXPECT_EQ(L"Nobody can commit to untouched: svnserve.conf requires a login for writing but names no "
              L"password-db.",
              warnings[1].strWarning.Str());

    // A root that is itself a repository is checked under its own name.
    const std::vector<RepositoryAccessFinding> single = FindAccessWarnings((root / L"untouched").c_str());
    ASSERT_EQ(1u, single.size());
    EXPECT_EQ(AccessNobodyCanCommit, single[0].problem);
    EXPECT_EQ(L"untouched", single[0].strRepository.Str());
    // An empty result means only that there is nothing to warn about; a repository in order and a
    // folder that does not exist look the same.
    EXPECT_TRUE(FindAccessWarnings((root / L"locked").c_str()).empty());
    EXPECT_TRUE(FindAccessWarnings((root / L"missing").c_str()).empty());

    // Nothing was written.
    EXPECT_EQ("[general]\nanon-access = write\n", ReadBytes(root / L"open\\conf\\svnserve.conf"));
}

// Three ways to fail: a file locked by another handle, a folder in the file's place, and bytes
// that are no configuration. Each must end as undetermined with a detail and no warning.
TEST(RepositoryAccess, FileThatCannotBeReadSaysNothing)
{
    TempFolder root(L"dw-access");
    ASSERT_TRUE(CreateRepository(root.Path(), L"held"));
    ASSERT_TRUE(CreateRepository(root.Path(), L"folder"));
    ASSERT_TRUE(CreateRepository(root.Path(), L"binary"));
    const std::wstring held = root / L"held\\conf\\svnserve.conf";
    // The content would give an anonymous-write warning if it could be read, which the end of the
    // test relies on.
    ASSERT_TRUE(WriteBytes(held, "[general]\nanon-access = write\n"));
    ASSERT_TRUE(::DeleteFileW((root / L"folder\\conf\\svnserve.conf").c_str()));
    // A directory of that name exists but cannot be read as a file, so it must not be taken for a
    // missing file, which would count as empty settings and produce a warning.
    ASSERT_TRUE(::CreateDirectoryW((root / L"folder\\conf\\svnserve.conf").c_str(), nullptr));
    std::string binary(4096, '\0');
    // The cast keeps the low byte, and as 7 is odd, every 256 positions run through all byte
    // values, zero included: 0, 7, 14 and so on.
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(WriteBytes(root / L"binary\\conf\\svnserve.conf", binary));

    // Held open by a program that shares nothing.
    CHandle exclusive(::CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(exclusive);
    for (const wchar_t* name : {L"held", L"folder", L"binary"}) {
        SCOPED_TRACE(name);
        const RepositoryAccessFinding finding = CheckRepositoryAccess((root / name).c_str(), name);
        EXPECT_EQ(AccessUndetermined, finding.problem);
        EXPECT_TRUE(finding.strWarning.IsEmpty());
        EXPECT_FALSE(finding.strDetail.IsEmpty());
    }
    EXPECT_TRUE(FindAccessWarnings(root.Path().c_str()).empty());
    // Closed here rather than at the end of the scope, so that the next scan can read the file. It
    // then finds one warning, for "held"; "folder" and "binary" still give none.
    exclusive.Close();
    EXPECT_EQ(1u, FindAccessWarnings(root.Path().c_str()).size());
}

// Relative paths start from the folder that holds svnserve.conf, not from the current directory,
// and either kind of slash works.
TEST(RepositoryAccess, PasswordDbPathsResolveAsSvnserveResolvesThem)
{
    TempFolder base(L"dw-access");
    // Lies beside the conf folder, not in it, so "../shared-passwd" has to climb one level to find
    // it.
    ASSERT_TRUE(WriteBytes(base / L"shared-passwd", "[users]\n"));
    const std::wstring conf = base / L"conf";
    ASSERT_TRUE(::CreateDirectoryW(conf.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(conf + L"\\passwd", "[users]\n"));
    // Configuration text is bytes, so the path is converted to UTF-8 before it becomes a value.
    const std::string absolute = Utf8Of(base / L"shared-passwd");
    const struct {
        std::string value;
        bool bMissing;
        // The resolved path with backslashes, as the warning shows it: "sub/missing" becomes the
        // conf folder plus \sub\missing. A path with a leading slash but no drive takes the drive
        // of the conf folder, which is why the last row uses the first two characters of conf.
        std::wstring inWarning;
    } kCases[] = {
        {"passwd", false, L""},
        {"./passwd", false, L""},
        {"../shared-passwd", false, L""},
        {"..\\shared-passwd", false, L""},
        {absolute, false, L""},
        {"missing", true, conf + L"\\missing"},
        {"sub/missing", true, conf + L"\\sub\\missing"},
        {"/no-such-folder/passwd", true, conf.substr(0, 2) + L"\\no-such-folder\\passwd"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value);
        const RepositoryAccessFinding finding = ClassifySvnserveConf(
            L"repo", "[general]\nanon-access = none\npassword-db = " + c.value + "\n", conf.c_str());
        EXPECT_EQ(c.bMissing ? AccessPasswordFileMissing : AccessFine, finding.problem);
        if (c.bMissing) {
            // The full path is compared, not just the file name, so this also proves where a
            // relative value was looked for.
            EXPECT_EQ(L"Nobody can use repo: svnserve.conf names the password-db " + c.inWarning +
                          L", which does not exist.",
                      finding.strWarning.Str());
        }
    }
}

// The limit covers everything: the warnings, the two characters of each line break and the closing
// count. Whole warnings are kept from the front, and the first is cut only if it does not fit
// whole.
TEST(FormatAccessWarnings, ShowsWhatFitsAndCountsTheRest)
{
    std::vector<RepositoryAccessFinding> findings(3);
    findings[0].strWarning = L"Anyone who reaches this computer can commit to alpha.";  // 53
    findings[1].strWarning = L"Anyone who reaches this computer can commit to beta.";   // 52
    findings[2].strWarning = L"Anyone who reaches this computer can commit to gamma.";  // 53
    // All three need 53 + 52 + 53 plus two breaks of 2, which is 162. At 161 the third gives way
    // to a break and "(and 1 more)", 14 characters, and the result is 53 + 2 + 52 + 14 = 121. At
    // 120 that no longer fits, so only the first remains. At 40 the tail leaves 26: 25 characters
    // of the first warning and the ellipsis. The shortened warning counts as shown, so the rest is
    // still 2.
    const struct {
        int nMaxChars;
        std::wstring text;
    } kCases[] = {
        {1000, findings[0].strWarning.Str() + L"\r\n" + findings[1].strWarning.Str() + L"\r\n" +
                   findings[2].strWarning.Str()},
        {162, findings[0].strWarning.Str() + L"\r\n" + findings[1].strWarning.Str() + L"\r\n" +
                  findings[2].strWarning.Str()},
        {161, findings[0].strWarning.Str() + L"\r\n" + findings[1].strWarning.Str() + L"\r\n(and 1 more)"},
        {121, findings[0].strWarning.Str() + L"\r\n" + findings[1].strWarning.Str() + L"\r\n(and 1 more)"},
        {120, findings[0].strWarning.Str() + L"\r\n(and 2 more)"},
        {40, L"Anyone who reaches this c\x2026\r\n(and 2 more)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.nMaxChars);
        const CString strText = FormatAccessWarnings(findings, c.nMaxChars);
        EXPECT_EQ(c.text, strText.Str());
        EXPECT_LE(strText.GetLength(), c.nMaxChars);
    }
    // With no findings there is no text at all, not even a count of zero.
    EXPECT_TRUE(FormatAccessWarnings({}, 200).IsEmpty());
}

}  // namespace
