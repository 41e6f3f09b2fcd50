// The root's access files: hand-written lines that survive every edit byte
// for byte, the replace that fails and leaves the old file, a file changed by
// hand while the dialog had it open, and the names svnserve's files cannot
// hold.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "TestEnvironment.h"

#include "access/AccessFile.h"
#include "access/AtomicFile.h"
#include "access/AuthzFile.h"
#include "access/IniText.h"
#include "access/PasswordFile.h"
#include "repository/SvnConfigFile.h"
#include "access/SvnserveConfEditor.h"
#include "access/UserNameRules.h"

namespace {

std::string ReadAll(const std::wstring& path)
{
    FileSnapshot snapshot;
    ReadFileSnapshot(path.c_str(), snapshot);
    return snapshot.text;
}

// CREATE_ALWAYS empties an existing file first, so a shorter text leaves no tail of the old one.
// The function returns void because ASSERT_NE needs that, and a failed assertion leaves only this
// helper, not the test.
void WriteAll(const std::wstring& path, const std::string& text)
{
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD dw = 0;
    ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &dw, nullptr);
    ::CloseHandle(h);
}

// Counts files but not folders, which also leaves out the "." and ".." entries. The tests use it
// to notice temporary files and backups beside the one they expect.
int FilesIn(const std::wstring& folder)
{
    WIN32_FIND_DATAW data;
    HANDLE h = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    int n = 0;
    if (h == INVALID_HANDLE_VALUE) return 0;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++n;
    } while (::FindNextFileW(h, &data));
    ::FindClose(h);
    return n;
}

// The destructor removes the folder even when an ASSERT ends the test early. Declare it before the
// objects that use its files, so that it is destroyed after them.
class TempFolder {
public:
    TempFolder() : m_path(testenv::MakeTempDir(L"access")) {}
    ~TempFolder() { testenv::RemoveTree(m_path); }
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

// A svnserve.conf as people write it: CRLF, comments, keys of other
// sections, a value continued on the next line, an option already set.
const char kHandWrittenConf[] =
    "### my notes\r\n"
    "[general]\r\n"
    "# anon-access = read\r\n"
    "anon-access = write\r\n"
    "max-ssl = 1\r\n"
    "realm = old\r\n"
    "  realm continued\r\n"
    "\r\n"
    "[sasl]\r\n"
    "# use-sasl = true\r\n"
    "min-encryption = 0\r\n";

// Keys already set are rewritten where they stand, and the two lines of the continued realm become
// one. Missing keys go after the last setting of [general], before the empty line, and the
// commented anon-access is not mistaken for a setting. The last argument is false, so anonymous
// access becomes none.
TEST(SvnserveConfEditor, KeepsEveryOtherLineByteForByte)
{
    CIniText conf(false);
    conf.Load(kHandWrittenConf);
    PointConfAtRoot(conf, L"C:\\Repositories", L"C:\\Repositories\\project", false);
    EXPECT_EQ(std::string("### my notes\r\n"
                          "[general]\r\n"
                          "# anon-access = read\r\n"
                          "anon-access = none\r\n"
                          "max-ssl = 1\r\n"
                          "realm = C:\\Repositories\r\n"
                          "auth-access = write\r\n"
                          "password-db = ../../.depotwarden/passwd\r\n"
                          "authz-db = ../../.depotwarden/authz\r\n"
                          "\r\n"
                          "[sasl]\r\n"
                          "# use-sasl = true\r\n"
                          "min-encryption = 0\r\n"),
              conf.Text());
    // svnserve's own reading of the result.
    CSvnConfigFile parsed;
    // A second parser reads the text, so the test does not rest on CIniText understanding its own
    // output.
    CString strError;
    ASSERT_TRUE(parsed.Parse(conf.Text(), strError)) << strError.Str();
    std::string value;
    ASSERT_TRUE(parsed.Get("general", "password-db", value));
    EXPECT_EQ("../../.depotwarden/passwd", value);
    ASSERT_TRUE(parsed.Get("sasl", "min-encryption", value));

    // Applied again, nothing changes.
    CIniText again(false);
    // Starts from the finished text; an empty list of edits shows that values already right are
    // not written again.
    again.Load(conf.Text());
    PointConfAtRoot(again, L"C:\\Repositories", L"C:\\Repositories\\project", false);
    EXPECT_TRUE(again.Edits().empty());
}

TEST(SvnserveConfEditor, AddsToTheSectionsItFinds)
{
    // the file, what pointing it at the root (anonymous read) makes of it
    const struct {
        const char* before;
        const char* after;
    } kCases[] = {
        {"", "[general]\r\nanon-access = read\r\nauth-access = write\r\npassword-db = ../../.depotwarden/passwd\r\n"
             "authz-db = ../../.depotwarden/authz\r\nrealm = C:\\R\r\n"},
        // The section of svnadmin's file holds only comments: the keys go after them.
        {"[general]\n# password-db = passwd\n\n[sasl]\n",
         "[general]\n# password-db = passwd\nanon-access = read\nauth-access = write\n"
         "password-db = ../../.depotwarden/passwd\nauthz-db = ../../.depotwarden/authz\nrealm = C:\\R\n\n[sasl]\n"},
        // A byte order mark goes; a last line without its end gets one.
        {"\xEF\xBB\xBF[sasl]\nuse-sasl = false",
         "[sasl]\nuse-sasl = false\n\n[general]\nanon-access = read\nauth-access = write\n"
         "password-db = ../../.depotwarden/passwd\nauthz-db = ../../.depotwarden/authz\nrealm = C:\\R\n"},
        // Names compare without regard to case; the last setting is the one rewritten.
        {"[GENERAL]\nPassword-DB = a\npassword-db = b\nanon-access=read\nauth-access:write\nrealm = C:\\R\n"
         "authz-db = ../../.depotwarden/authz\n",
         "[GENERAL]\nPassword-DB = a\npassword-db = ../../.depotwarden/passwd\nanon-access=read\nauth-access:write\n"
         "realm = C:\\R\nauthz-db = ../../.depotwarden/authz\n"},
    };
    // The cases also fix the line ends: an empty file gets CRLF, while a file using LF keeps it.
    // In the last case anon-access=read and auth-access:write keep their spelling, since their
    // values are already the wanted ones.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.before);
        CIniText conf(false);
        conf.Load(c.before);
        // The root is given with a trailing backslash, yet the realm is expected as C:\R without
        // it.
        PointConfAtRoot(conf, L"C:\\R\\", L"C:\\R\\p", true);
        EXPECT_EQ(std::string(c.after), conf.Text());
    }
}

// One ".." leaves the conf folder and one more is needed for each folder between the root and the
// repository: none for the root itself, two for group\p, three in all. The lower-case path still
// counts as inside the root. A repository outside it gets the full path with backslashes.
TEST(SvnserveConfEditor, NamesTheFilesFromTheConfFolder)
{
    EXPECT_EQ("../.depotwarden/passwd", PathFromConfFolder(L"C:\\R", L"C:\\R", L"passwd"));
    EXPECT_EQ("../../.depotwarden/authz", PathFromConfFolder(L"C:\\R", L"c:\\r\\p", L"authz"));
    EXPECT_EQ("../../../.depotwarden/passwd", PathFromConfFolder(L"C:\\R\\", L"C:\\R\\group\\p", L"passwd"));
    EXPECT_EQ("D:\\R\\.depotwarden\\passwd", PathFromConfFolder(L"D:\\R", L"C:\\Elsewhere\\p", L"passwd"));
    EXPECT_EQ(L"C:\\R\\.depotwarden\\passwd", RootPasswordFile(L"C:\\R\\").Str());
}

// An access file with hand-written groups, aliases and path rules.
const char kHandWrittenAuthz[] =
    "# access of the root\n"
    "[aliases]\n"
    "joe = CN=Joe\n"
    "\n"
    "[groups]\n"
    "devs = alice, bob\n"
    "\n"
    "[/]\n"
    "@devs = rw\n"
    "\n"
    "[project:/trunk/secret]\n"
    "* =\n"
    "@devs = r\n";

TEST(AuthzFile, HandWrittenRulesSurviveEveryEdit)
{
    CIniText authz(true);
    authz.Load(kHandWrittenAuthz);
    EXPECT_TRUE(HasCustomRules(authz, L"project"));

    // Anonymous users may read and logged-in users may not write, which gives both tokens "r" in
    // the expected text.
    WriteRootRules(authz, RootRules{true, false});
    RepositoryRules listed;
    listed.rule = RuleListedWriters;
    listed.writers = {L"alice", L"J\u00f6rg"};
    // The [project:/trunk/secret] section is about a path inside the repository, so the rule for
    // the whole repository gets a new [project:/] section at the end.
    WriteRepositoryRules(authz, L"project", listed);
    WriteRepositoryRules(authz, L"other", RepositoryRules{RuleReadOnly, {}});
    // Takes away the line for alice that was just written to [project:/], but leaves her in the
    // hand-written devs group.
    RemoveUserFromRules(authz, L"alice");
    EXPECT_EQ(std::string("# access of the root\n"
                          "[aliases]\n"
                          "joe = CN=Joe\n"
                          "\n"
                          "[groups]\n"
                          "devs = alice, bob\n"
                          "\n"
                          "[/]\n"
                          "@devs = rw\n"
                          "$anonymous = r\n"
                          "$authenticated = r\n"
                          "\n"
                          "[project:/trunk/secret]\n"
                          "* =\n"
                          "@devs = r\n"
                          "\n"
                          "[project:/]\n"
                          "$authenticated = r\n"
                          "J\xC3\xB6rg = rw\n"
                          "\n"
                          "[other:/]\n"
                          "$authenticated = r\n"),
              authz.Text());

    const RootRules root = ReadRootRules(authz);
    EXPECT_TRUE(root.bAnonymousRead);
    EXPECT_FALSE(root.bLoggedInWrite);
    const RepositoryRules project = ReadRepositoryRules(authz, L"project");
    EXPECT_EQ(RuleListedWriters, project.rule);
    // Only the second writer is left, and the UTF-8 bytes C3 B6 in the text come back as one
    // character.
    ASSERT_EQ(1u, project.writers.size());
    EXPECT_EQ(L"J\u00f6rg", project.writers[0].Str());
    EXPECT_EQ(RuleReadOnly, ReadRepositoryRules(authz, L"other").rule);
    // A repository without a section of its own follows the root.
    EXPECT_EQ(RuleAsRoot, ReadRepositoryRules(authz, L"third").rule);

    // Back to the root's rules: the sections this program added go, the
    // hand-written ones stay as they were.
    WriteRootRules(authz, RootRules{false, true});
    // Default rules mean as the root, which is expressed by having no section, so [project:/] is
    // removed instead of being emptied.
    WriteRepositoryRules(authz, L"project", RepositoryRules{});
    WriteRepositoryRules(authz, L"other", RepositoryRules{});
    // The expected text is the original with one line added under [/]: 11 is the length of "@devs
    // = rw\n" with its line end, and find stops at its first occurrence. The $anonymous line is
    // gone again because anonymous reading is now off.
    EXPECT_EQ(std::string(kHandWrittenAuthz).replace(std::string(kHandWrittenAuthz).find("@devs = rw\n"), 11,
                                                     "@devs = rw\n$authenticated = rw\n"),
              authz.Text());
    EXPECT_FALSE(HasCustomRules(CIniText(true), L"project"));
}

// The commented harry line is neither a user nor touched. A changed password is replaced in its
// place, while a new user goes to the end of [users], before the empty line and the next section.
TEST(PasswordFile, AddsChangesAndRemovesUsersAlone)
{
    CIniText passwd(true);
    passwd.Load("### passwords\n[users]\n# harry = harryssecret\nsally = s1\n\n[other]\nx = 1\n");
    SetPasswordFileUser(passwd, L"Sally", L"capital");  // another user: names compare exactly
    SetPasswordFileUser(passwd, L"sally", L"s2");
    SetPasswordFileUser(passwd, L"\u0416\u0435\u043d\u044f", L"p\u00e4ss # not a comment");
    // Removing "Sally" must leave "sally" with the new password s2.
    RemovePasswordFileUser(passwd, L"Sally");
    EXPECT_EQ(std::string("### passwords\n[users]\n# harry = harryssecret\nsally = s2\n"
                          "\xD0\x96\xD0\xB5\xD0\xBD\xD1\x8F = p\xC3\xA4ss # not a comment\n\n[other]\nx = 1\n"),
              passwd.Text());
    const std::vector<CString> users = PasswordFileUsers(passwd);
    ASSERT_EQ(2u, users.size());
    EXPECT_EQ(L"sally", users[0].Str());
    // A # inside a value belongs to the password and does not start a comment.
    EXPECT_EQ(L"p\u00e4ss # not a comment", PasswordFilePassword(passwd, users[1]).Str());
}

TEST(UserNameRules, RefusesWhatTheFilesWouldMisread)
{
    // the name, a word of the reason (null: accepted)
    const struct {
        const wchar_t* name;
        const wchar_t* reason;
    } kCases[] = {
        {L"alice", nullptr},
        {L"J\u00f6rg M\u00fcller", nullptr},
        {L"a#b[c]", nullptr},
        {L"", L"Type a user name"},
        {L" alice", L"begin or end with a space"},
        {L"alice\t", L"begin or end with a space"},
        {L"al=ice", L"'=' or ':'"},
        {L"al:ice", L"'=' or ':'"},
        {L"#alice", L"comment"},
        {L"[alice", L"section"},
        {L"@devs", L"group"},
        {L"$anonymous", L"token"},
        {L"*", L"everyone"},
        {L"a,b", L"','"},
        {L"al\nice", L"control character"},
        {L"al\x7fice", L"control character"},
        {L"sally", L"already"},
    };
    // "Bob" is there for the check after the loop, where "bob" has to be accepted as a different
    // user.
    const std::vector<CString> existing = {L"sally", L"Bob"};
    for (const auto& c : kCases) {
        // Prints the length of the name, not the name, as some of them hold control characters.
        SCOPED_TRACE(testing::Message() << "[" << CString(c.name).Str().size() << "]");
        const CString strReason = CheckUserName(c.name, existing);
        if (!c.reason)
            EXPECT_TRUE(strReason.IsEmpty()) << std::string(strReason.Str().begin(), strReason.Str().end());
        else
            EXPECT_NE(-1, strReason.Find(c.reason)) << std::string(strReason.Str().begin(), strReason.Str().end());
    }
    EXPECT_TRUE(CheckUserName(L"bob", existing).IsEmpty());  // exact comparison, as svnserve's
    EXPECT_TRUE(CheckPassword(L"p\u00e4ss w#rd").IsEmpty());
    EXPECT_FALSE(CheckPassword(L"").IsEmpty());
    EXPECT_FALSE(CheckPassword(L"trailing ").IsEmpty());
    EXPECT_FALSE(CheckPassword(L"two\r\nlines").IsEmpty());

    // Two calls have to differ, and each result is letters and digits only. It also has to pass
    // the same check as a typed password, since it ends up in the same file.
    const CString strOne = GeneratePassword(), strTwo = GeneratePassword();
    ASSERT_EQ(20, strOne.GetLength());
    EXPECT_NE(strOne, strTwo);
    for (int i = 0; i < strOne.GetLength(); ++i) EXPECT_TRUE(iswalnum(strOne[i]));
    EXPECT_TRUE(CheckPassword(strOne).IsEmpty());
}

// Reports a full disk without touching either file, so a save fails at the point where the new
// file should take the old one's place.
class FailingReplace : public IFileReplace {
public:
    DWORD Replace(const CString&, const CString&) override { return ERROR_DISK_FULL; }
};

TEST(AtomicFile, AFailedReplaceLeavesTheOldFile)
{
    TempFolder folder;
    const std::wstring path = folder.Path() + L"\\authz";
    WriteAll(path, "[/]\n* = r\n");
    FailingReplace failing;
    // Stays in force until SetFileReplace is called again, so it has to be reset while failing
    // still exists.
    SetFileReplace(&failing);
    CAccessFile file(path.c_str(), true);
    CString strProblem;
    ASSERT_TRUE(file.Read(strProblem));
    WriteRootRules(file.Text(), RootRules{});
    EXPECT_FALSE(file.Save(nullptr, false, strProblem));
    SetFileReplace(nullptr);
    EXPECT_EQ("[/]\n* = r\n", ReadAll(path));
    EXPECT_EQ(1, FilesIn(folder.Path()));  // no temporary file left behind
    EXPECT_NE(-1, strProblem.Find(L"could not be written")) << std::string(strProblem.Str().begin(), strProblem.Str().end());
    EXPECT_NE(-1, strProblem.Find(L"left as it was"));

    // The same write goes through once the replace works; the first change
    // keeps the earlier file beside it, later ones do not touch that copy.
    ASSERT_TRUE(file.Save(nullptr, true, strProblem)) << std::string(strProblem.Str().begin(), strProblem.Str().end());
    // The edit made before the failed save is still held in the CAccessFile, so the second Save
    // writes it without another Read. The default RootRules let logged-in users write and give
    // anonymous users no line.
    EXPECT_EQ("[/]\n* = r\n$authenticated = rw\n", ReadAll(path));
    EXPECT_EQ("[/]\n* = r\n", ReadAll(BackupPathOf(path.c_str()).Str()));
    WriteRootRules(file.Text(), RootRules{true, true});
    ASSERT_TRUE(file.Save(nullptr, true, strProblem));
    // The backup holds the text from before the first change, not the one the second save
    // replaced.
    EXPECT_EQ("[/]\n* = r\n", ReadAll(BackupPathOf(path.c_str()).Str()));
    // The file and its one backup; a third would be a leftover temporary file.
    EXPECT_EQ(2, FilesIn(folder.Path()));
}

TEST(AccessFile, MergesOrRefusesAFileChangedSinceItWasRead)
{
    TempFolder folder;
    const std::wstring path = folder.Path() + L"\\passwd";
    WriteAll(path, "[users]\nalice = a\nbob = b\n");
    CString strProblem;

    // Someone adds a user by hand while the dialog adds another: both stay.
    CAccessFile merged(path.c_str(), true);
    // Read fixes the text that Save later compares with the disk, so the WriteAll below stands for
    // a change made in between.
    ASSERT_TRUE(merged.Read(strProblem));
    SetPasswordFileUser(merged.Text(), L"carol", L"c");
    WriteAll(path, "[users]\nalice = a\nbob = b\ndave = d\n");
    ASSERT_TRUE(merged.Save(nullptr, false, strProblem)) << std::string(strProblem.Str().begin(), strProblem.Str().end());
    // dave comes before carol: the dialog's own edit is applied to the newer text instead of
    // writing the older text back over it.
    EXPECT_EQ("[users]\nalice = a\nbob = b\ndave = d\ncarol = c\n", ReadAll(path));

    // Someone changes bob's password by hand while the dialog removes bob:
    // refused, and the file keeps the hand-made change.
    CAccessFile refused(path.c_str(), true);
    ASSERT_TRUE(refused.Read(strProblem));
    RemovePasswordFileUser(refused.Text(), L"bob");
    // Both sides change the same key this time, and neither change can be kept without losing the
    // other.
    WriteAll(path, "[users]\nalice = a\nbob = new\n");
    EXPECT_FALSE(refused.Save(nullptr, false, strProblem));
    EXPECT_EQ("[users]\nalice = a\nbob = new\n", ReadAll(path));
    EXPECT_NE(-1, strProblem.Find(L"changed by someone else")) << std::string(strProblem.Str().begin(), strProblem.Str().end());
    // The message names the section and the key, enough to find the line by hand.
    EXPECT_NE(-1, strProblem.Find(L"[users] bob"));
    // The value bob was given is "new", so this check also needs the message's own wording to do
    // without those three letters in a row.
    EXPECT_EQ(-1, strProblem.Find(L"new"));  // no password in the message
}

TEST(AccessFile, AMissingFileIsCreatedAsUtf8WithoutByteOrderMark)
{
    TempFolder folder;
    const std::wstring path = folder.Path() + L"\\passwd";
    CAccessFile file(path.c_str(), true);
    CString strProblem;
    // A missing file is not an error: Read succeeds and Exists tells the difference.
    ASSERT_TRUE(file.Read(strProblem));
    EXPECT_FALSE(file.Exists());
    SetPasswordFileUser(file.Text(), L"J\u00f6rg", L"\u00fc");
    ASSERT_TRUE(file.Save(nullptr, true, strProblem));
    // The [users] section is created along with the first user, and a new file gets CRLF line
    // ends.
    EXPECT_EQ("[users]\r\nJ\xC3\xB6rg = \xC3\xBC\r\n", ReadAll(path));
    EXPECT_EQ(1, FilesIn(folder.Path()));  // nothing to keep from before
}

}  // namespace
