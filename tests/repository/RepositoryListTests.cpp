// The search for a root's repositories: at any depth within its bounds, never
// inside a repository, and not through links, on real folders made by
// Debian's svnadmin.
#include "ServerTestSupport.h"

#include "LogTestSupport.h"

#include "repository/ClientAddress.h"
#include "repository/RepositoryList.h"

using namespace logtest;

namespace {

// The folders of ROOT\RELATIVE, each one made when missing.
bool MakeFolders(const std::wstring& root, const std::wstring& relative)
{
    std::wstring path = root;
    size_t nStart = 0;
    while (nStart <= relative.size()) {
        size_t nEnd = relative.find(L'\\', nStart);
        if (nEnd == std::wstring::npos) nEnd = relative.size();
        path += L"\\" + relative.substr(nStart, nEnd - nStart);
        if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
        nStart = nEnd + 1;
    }
    return true;
}

// svnadmin create ROOT\RELATIVE, with the folders on the way.
bool MakeNested(const std::wstring& root, const std::wstring& relative)
{
    const size_t nLast = relative.rfind(L'\\');
    if (nLast != std::wstring::npos && !MakeFolders(root, relative.substr(0, nLast))) return false;
    return CreateRepository(root, relative);
}

TEST(ListRepositories, FindsRepositoriesAtAnyDepthButNeverInsideOne)
{
    TempFolder root(L"dw-root");
    ASSERT_TRUE(MakeNested(root.Path(), L"team\\project"));
    ASSERT_TRUE(MakeNested(root.Path(), L"team\\tools"));
    ASSERT_TRUE(MakeNested(root.Path(), L"a\\b\\c\\deep"));   // 4 levels: found
    ASSERT_TRUE(MakeNested(root.Path(), L"top"));
    // Inside a repository nothing counts, not even what looks like one
    // (svnadmin refuses to make a repository there).
    ASSERT_TRUE(MakeFolders(root.Path(), L"top\\conf\\inner\\db"));
    ASSERT_TRUE(WriteBytes(root / L"top\\conf\\inner\\format", "5\n"));
    ASSERT_TRUE(MakeFolders(root.Path(), L"empty\\nothing\\here"));

    const RepositoryList list = ListRepositories(root.Path().c_str());
    EXPECT_FALSE(list.bRootIsRepository);
    EXPECT_FALSE(list.bIncomplete);
    EXPECT_EQ((std::vector<CString>{L"a\\b\\c\\deep", L"team\\project", L"team\\tools", L"top"}), list.repositories);
    EXPECT_TRUE(IsRepositoryFolder((root / L"top\\conf\\inner").c_str()));
    EXPECT_EQ(list.repositories, FindRepositories(root.Path().c_str()));

    // The root that is a repository is served as one; nothing below it is searched.
    const RepositoryList self = ListRepositories((root / L"top").c_str());
    EXPECT_TRUE(self.bRootIsRepository);
    EXPECT_TRUE(self.repositories.empty());
    EXPECT_FALSE(self.IsEmpty());

    EXPECT_TRUE(ListRepositories((root / L"empty").c_str()).IsEmpty());
    EXPECT_TRUE(ListRepositories((root / L"missing").c_str()).IsEmpty());
}

TEST(ListRepositories, StopsAtItsBoundsAndSaysSo)
{
    TempFolder root(L"dw-root");
    ASSERT_TRUE(MakeNested(root.Path(), L"a\\b\\c\\d\\five"));  // 5 levels: beyond
    ASSERT_TRUE(MakeNested(root.Path(), L"m\\near"));
    RepositoryList list = ListRepositories(root.Path().c_str());
    EXPECT_EQ(std::vector<CString>{L"m\\near"}, list.repositories);
    EXPECT_TRUE(list.bIncomplete);

    RepositorySearchBounds shallow;
    shallow.nMaxDepth = 1;
    list = ListRepositories(root.Path().c_str(), shallow);
    EXPECT_TRUE(list.repositories.empty());
    EXPECT_TRUE(list.bIncomplete);

    // The folder count: x, x\y and x\y\repo are looked at.
    TempFolder counted(L"dw-root");
    ASSERT_TRUE(MakeNested(counted.Path(), L"x\\y\\repo"));
    RepositorySearchBounds few;
    few.nMaxFolders = 2;
    list = ListRepositories(counted.Path().c_str(), few);
    EXPECT_TRUE(list.repositories.empty());
    EXPECT_TRUE(list.bIncomplete);
    few.nMaxFolders = 3;
    list = ListRepositories(counted.Path().c_str(), few);
    EXPECT_EQ(std::vector<CString>{L"x\\y\\repo"}, list.repositories);
    EXPECT_FALSE(list.bIncomplete);
}

// Links made on the Linux side, removed again before the folders are.
class Links {
public:
    ~Links()
    {
        for (const std::wstring& link : m_links) Linux("rm -f " + Q(link));
    }
    bool Make(const std::wstring& target, const std::wstring& link)
    {
        m_links.push_back(link);
        return Linux("ln -s " + Q(target) + " " + Q(link)) == 0;
    }

private:
    std::vector<std::wstring> m_links;
};

// A link that leads back up (or anywhere else) is not followed: the search
// neither loops nor lists a repository twice or outside the root.
TEST(ListRepositories, DoesNotFollowLinks)
{
    TempFolder root(L"dw-root");
    TempFolder elsewhere(L"dw-elsewhere");
    ASSERT_TRUE(MakeNested(root.Path(), L"team\\project"));
    ASSERT_TRUE(MakeNested(elsewhere.Path(), L"outside"));
    Links links;
    ASSERT_TRUE(links.Make(root.Path(), root / L"team\\loop"));
    ASSERT_TRUE(links.Make(elsewhere.Path(), root / L"away"));
    const DWORD dwAttributes = ::GetFileAttributesW((root / L"away").c_str());
    ASSERT_NE(dwAttributes, INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) << "this system shows no link as a reparse point";
    const RepositoryList list = ListRepositories(root.Path().c_str());
    EXPECT_EQ(std::vector<CString>{L"team\\project"}, list.repositories);
}

TEST(BuildClientAddress, NamesANestedRepositoryByItsPath)
{
    EXPECT_EQ(L"svn://host/team/project", BuildClientAddress(L"host", L"", {L"team\\project"}).Str());
    EXPECT_EQ(L"svn://host:3691/my%20team/caf%C3%A9", BuildClientAddress(L"host", L"3691", {L"my team\\caf\u00e9"}).Str());
    EXPECT_EQ(L"svn://host/", BuildClientAddress(L"host", L"", {L"team\\project", L"team\\tools"}).Str());
    EXPECT_EQ(L"team/project", RepositoryUrlPath(L"team/project").Str());
}

TEST(RepositoryToOpen, IsTheFirstRepositoryBelowTheRoot)
{
    TempFolder root(L"dw-root");
    EXPECT_EQ("", RepositoryToOpen(root.Path().c_str()));
    ASSERT_TRUE(MakeNested(root.Path(), L"team\\my project"));
    ASSERT_TRUE(MakeNested(root.Path(), L"zeta"));
    EXPECT_EQ("team/my%20project", RepositoryToOpen(root.Path().c_str()));
    EXPECT_EQ("", RepositoryToOpen((root / L"zeta").c_str()));
}

}  // namespace
