// The one-time grant that lets a user write the access files of a root that
// is not theirs: the rights read back through the handle seam, files made
// before keeping theirs, and links below the root refused before anything
// is changed there.
#include "ServerTestSupport.h"

#include "LogTestSupport.h"

#include <algorithm>
#include <functional>

#include "FileSeams.h"
#include "HandleSecurityStore.h"
#include "common/ServiceAccount.h"
#include "access/AccessFilesGrant.h"
#include "access/PasswordFileSecurity.h"
#include "access/SvnserveConfEditor.h"

#include <sddl.h>

using namespace logtest;
using namespace testsupport;

namespace {

std::vector<BYTE> SidOf(const std::wstring& text)
{
    PSID pSid = nullptr;
    if (!::ConvertStringSidToSidW(text.c_str(), &pSid)) return {};
    const BYTE* p = static_cast<const BYTE*>(pSid);
    std::vector<BYTE> sid(p, p + ::GetLengthSid(pSid));
    ::LocalFree(pSid);
    return sid;
}

// A folder that looks like a repository to the search (a format file and a
// db folder) with a conf folder and, unless told, its svnserve.conf.
bool MakeRepositoryFolder(const std::wstring& folder, bool bWithConf = true)
{
    if (!::CreateDirectoryW(folder.c_str(), nullptr) || !::CreateDirectoryW((folder + L"\\db").c_str(), nullptr) ||
        !::CreateDirectoryW((folder + L"\\conf").c_str(), nullptr) || !WriteBytes(folder + L"\\format", "5\n"))
        return false;
    return !bWithConf || WriteBytes(folder + L"\\conf\\svnserve.conf", "[general]\n");
}

class AccessFilesGrantTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_user = SidOf(L"S-1-5-21-1000-2000-3000-1013");  // a user who is not the one running the tests
        ASSERT_FALSE(m_user.empty());
    }
    DWORD Grant(const std::wstring& root, CString& strProblem)
    {
        return GrantAccessFiles(root.c_str(), m_user.data(), strProblem);
    }

    TempFolder m_root{L"dw-grant"};
    std::vector<BYTE> m_user;
    const std::wstring m_userText = L"S-1-5-21-1000-2000-3000-1013";
    HandleSecurityStore m_store;
    ScopedHandleSecurity m_installed{m_store};
};

// The access folder is made with a protected DACL of four entries, passed on
// to its files; each repository's conf folder and svnserve.conf gain one
// entry for the user, at any depth, and keep what they had.
TEST_F(AccessFilesGrantTest, GivesTheUserTheFoldersAndFilesItWrites)
{
    ASSERT_TRUE(MakeRepositoryFolder(m_root / L"project"));
    ASSERT_TRUE(::CreateDirectoryW((m_root / L"team").c_str(), nullptr));
    ASSERT_TRUE(MakeRepositoryFolder(m_root / L"team\\tools", false));  // no svnserve.conf yet
    CString strProblem;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Grant(m_root.Path(), strProblem)) << Utf8Of(strProblem.Str());

    const std::wstring folder = RootAccessFolder(m_root.Path().c_str()).Str();
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(folder.c_str()));
    bool bProtected = false;
    std::vector<std::pair<std::wstring, DWORD>> entries;
    for (const DaclEntry& entry : m_store.Entries(folder, &bProtected)) {
        entries.emplace_back(entry.sid, entry.dwRights);
        EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, entry.flags) << Utf8Of(entry.sid);
    }
    EXPECT_TRUE(bProtected) << "nothing inherited from the root";
    std::vector<std::pair<std::wstring, DWORD>> expected = {
        {L"S-1-5-32-544", FILE_ALL_ACCESS}, {L"S-1-5-18", FILE_ALL_ACCESS}};
    if (!ServiceAccountSidText().empty()) expected.emplace_back(ServiceAccountSidText(), FILE_GENERIC_READ);
    expected.emplace_back(m_userText, kAccessFolderUserRights);
    EXPECT_EQ(expected, entries);

    for (const std::wstring& conf : {m_root / L"project\\conf", m_root / L"team\\tools\\conf"}) {
        SCOPED_TRACE(Utf8Of(conf));
        EXPECT_EQ(kConfUserRights, m_store.RightsOf(conf, m_userText));
        bool bConfProtected = true;
        const std::vector<DaclEntry> confEntries = m_store.Entries(conf, &bConfProtected);
        EXPECT_FALSE(bConfProtected) << "the conf folder still inherits from the repository";
        EXPECT_GT(confEntries.size(), 1u) << "the entries it had are kept";
        for (const DaclEntry& entry : confEntries) {
            if (entry.sid == m_userText) {
                EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, entry.flags);
            }
        }
    }
    EXPECT_EQ(kConfUserRights, m_store.RightsOf(m_root / L"project\\conf\\svnserve.conf", m_userText));
    EXPECT_FALSE(m_store.Written(m_root / L"team\\tools\\conf\\svnserve.conf"));
    // Nothing else of the repositories changes.
    for (const std::wstring& path : m_store.Paths())
        EXPECT_TRUE(path.find(L"\\.depotwarden") != std::wstring::npos || path.find(L"\\conf") != std::wstring::npos)
            << Utf8Of(path);
}

// Files someone else made before: the password file gets its own DACL with
// the user as its reader, the access file one entry more; a second grant
// gives the same result.
TEST_F(AccessFilesGrantTest, FilesMadeBeforeLetTheUserInAndAGrantMayRunAgain)
{
    ASSERT_TRUE(MakeRepositoryFolder(m_root / L"project"));
    const std::wstring folder = RootAccessFolder(m_root.Path().c_str()).Str();
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(folder + L"\\passwd", "[users]\nalice = secret\n"));
    ASSERT_TRUE(WriteBytes(folder + L"\\authz", "[/]\n* = r\n"));
    for (int nRun = 0; nRun < 2; ++nRun) {
        SCOPED_TRACE(nRun);
        CString strProblem;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Grant(m_root.Path(), strProblem)) << Utf8Of(strProblem.Str());
        std::vector<BYTE> expected;
        ASSERT_TRUE(BuildPasswordFileDescriptor(m_user, expected));
        bool bProtected = false;
        const std::vector<DaclEntry> passwd = m_store.Entries(folder + L"\\passwd", &bProtected);
        EXPECT_TRUE(bProtected);
        ASSERT_EQ(DaclEntries(expected).size(), passwd.size());
        EXPECT_EQ(static_cast<DWORD>(FILE_GENERIC_READ), m_store.RightsOf(folder + L"\\passwd", m_userText));
        EXPECT_EQ(kConfUserRights, m_store.RightsOf(folder + L"\\authz", m_userText));
        const std::vector<DaclEntry> conf = m_store.Entries(m_root / L"project\\conf\\svnserve.conf");
        EXPECT_EQ(1, std::count_if(conf.begin(), conf.end(), [&](const DaclEntry& e) { return e.sid == m_userText; }))
            << "one entry for the user, however often it runs";
    }
    // The contents are not touched.
    EXPECT_EQ("[users]\nalice = secret\n", ReadBytes(folder + L"\\passwd"));
}

// A link at or below the root is refused and named, and no rights are set
// on it or on what it points at; so is a root that is no folder.
TEST_F(AccessFilesGrantTest, RefusesLinksAndWhatIsNoFolder)
{
    TempFolder elsewhere(L"dw-elsewhere");
    ASSERT_TRUE(MakeRepositoryFolder(elsewhere / L"victim"));
    ASSERT_TRUE(::CreateDirectoryW((elsewhere / L"target").c_str(), nullptr));

    const struct {
        const char* name;
        std::function<bool(const std::wstring& root)> prepare;  // the root's contents
        const wchar_t* named;                                    // below the root
        const wchar_t* inProblem;
    } kCases[] = {
        // Wine 8 cannot make a junction (FSCTL_SET_REPARSE_POINT gives
        // ERROR_NOT_SUPPORTED); a Unix symbolic link is its reparse point.
        {"AccessFolderIsALink",
         [&](const std::wstring& root) {
             return Linux("ln -s " + Q(elsewhere / L"target") + " " + Q(root + L"\\.depotwarden")) == 0;
         },
         L".depotwarden", L"is a link to another place"},
        {"ConfFolderIsALink",
         [&](const std::wstring& root) {
             return ::CreateDirectoryW((root + L"\\project").c_str(), nullptr) &&
                    ::CreateDirectoryW((root + L"\\project\\db").c_str(), nullptr) &&
                    WriteBytes(root + L"\\project\\format", "5\n") &&
                    Linux("ln -s " + Q(elsewhere / L"victim\\conf") + " " + Q(root + L"\\project\\conf")) == 0;
         },
         L"project\\conf", L"is a link to another place"},
        // (Wine shows a symbolic link to a file as the file itself.) A hard
        // link shares the DACL of the file it names.
        {"SvnserveConfIsAHardLink",
         [&](const std::wstring& root) {
             return MakeRepositoryFolder(root + L"\\project", false) &&
                    Linux("ln " + Q(elsewhere / L"victim\\conf\\svnserve.conf") + " " +
                          Q(root + L"\\project\\conf\\svnserve.conf")) == 0;
         },
         L"project\\conf\\svnserve.conf", L"is also a file elsewhere"},
        {"AccessFolderIsAFile", [&](const std::wstring& root) { return WriteBytes(root + L"\\.depotwarden", "x"); },
         L".depotwarden", L"is not a folder"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempFolder root(L"dw-grant-refused");
        ASSERT_TRUE(c.prepare(root.Path()));
        CString strProblem;
        EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS), Grant(root.Path(), strProblem));
        EXPECT_NE(std::wstring::npos, strProblem.Str().find(root / c.named)) << Utf8Of(strProblem.Str());
        EXPECT_NE(std::wstring::npos, strProblem.Str().find(c.inProblem)) << Utf8Of(strProblem.Str());
        EXPECT_FALSE(m_store.Written(root / c.named));
        for (const std::wstring& path : m_store.Paths())
            EXPECT_EQ(std::wstring::npos, path.find(L"dw-elsewhere")) << "granted through the link: " << Utf8Of(path);
        EXPECT_EQ("[general]\n", ReadBytes(elsewhere / L"victim\\conf\\svnserve.conf"));
        Linux("rm -f " + Q(root / L".depotwarden") + " " + Q(root / L"project\\conf") + " " +
              Q(root / L"project\\conf\\svnserve.conf"));
    }

    // The root itself: missing, a file, a link.
    ASSERT_TRUE(WriteBytes(m_root / L"file", "x"));
    ASSERT_EQ(0, Linux("ln -s " + Q(elsewhere.Path()) + " " + Q(m_root / L"linked")));
    for (const std::wstring& root : {m_root / L"missing", m_root / L"file", m_root / L"linked"}) {
        SCOPED_TRACE(Utf8Of(root));
        CString strProblem;
        EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS), Grant(root, strProblem));
        EXPECT_NE(std::wstring::npos, strProblem.Str().find(root)) << Utf8Of(strProblem.Str());
    }
    std::wstring lowerRoot = m_root.Path();
    for (wchar_t& ch : lowerRoot) ch = static_cast<wchar_t>(towlower(ch));
    for (const std::wstring& path : m_store.Paths()) EXPECT_NE(0u, path.find(lowerRoot)) << Utf8Of(path);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((elsewhere / L".depotwarden").c_str()));
    Linux("rm -f " + Q(m_root / L"linked"));
}

}  // namespace
