// The address clients give: its form for each port and number of
// repositories, the encoding of repository names (read back by the real svn
// client), the computer's name, and the repositories of real roots.
#include "ServerTestSupport.h"

#include "LogTestSupport.h"
#include "StandinServer.h"

#include "repository/ClientAddress.h"
#include "repository/RepositoryList.h"

using namespace logtest;

namespace {

// The port is compared as a number, not as text: "03690" drops out like "3690", and "003691"
// appears as 3691. A repository name is added only when the list holds exactly one; with none or
// several the address ends at the slash. A port that is zero or malformed gives an empty string,
// whatever the list holds.
TEST(BuildClientAddress, HasThePortWhenNot3690AndTheOnlyRepository)
{
    const CString strHost = L"build01.example.com";
    const struct {
        const wchar_t* port;
        std::vector<CString> repositories;
        const wchar_t* address;
    } kCases[] = {
        {L"", {}, L"svn://build01.example.com/"},
        {L"", {L"project"}, L"svn://build01.example.com/project"},
        {L"3690", {L"project"}, L"svn://build01.example.com/project"},
        {L"03690", {L"project"}, L"svn://build01.example.com/project"},
        {L"3691", {L"project"}, L"svn://build01.example.com:3691/project"},
        {L"003691", {L"project"}, L"svn://build01.example.com:3691/project"},
        {L"3691", {L"project", L"tools"}, L"svn://build01.example.com:3691/"},
        {L"", {L"project", L"tools"}, L"svn://build01.example.com/"},
        {L"3691", {}, L"svn://build01.example.com:3691/"},
        {L"65535", {L"my repo"}, L"svn://build01.example.com:65535/my%20repo"},
        {L"1", {L"caf\u00e9"}, L"svn://build01.example.com:1/caf%C3%A9"},
        // No address: the server picks the port itself, or the text is no port.
        {L"0", {L"project"}, L""},
        {L"65536", {L"project"}, L""},
        {L"36 90", {L"project"}, L""},
        {L"-1", {}, L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "port [" << c.port << "], " << c.repositories.size() << " repositories");
        EXPECT_EQ(std::wstring(c.address), BuildClientAddress(strHost, c.port, c.repositories).Str());
    }
}

// Bytes are encoded, not characters: the name becomes UTF-8 first, so U+00E9 gives %C3%A9. The
// emoji is a surrogate pair in a Windows wide string and must be joined before encoding, giving
// the four bytes F0 9F 98 80. The row with + = , ( ) and the like pins the punctuation that stays
// as it is.
TEST(EncodeUrlSegment, EncodesWhatSubversionEncodes)
{
    const struct {
        const wchar_t* name;
        const wchar_t* encoded;
    } kCases[] = {
        {L"project", L"project"},
        {L"Project-2_x.y", L"Project-2_x.y"},
        {L"my repo", L"my%20repo"},
        {L"caf\u00e9", L"caf%C3%A9"},
        {L"\u4ed3\u5e93", L"%E4%BB%93%E5%BA%93"},
        {L"a#b?c%d", L"a%23b%3Fc%25d"},
        {L"a;b[c]{d}^`|\"<>\\", L"a%3Bb%5Bc%5D%7Bd%7D%5E%60%7C%22%3C%3E%5C"},
        {L"x+y=z,(1)!~*'@:&$", L"x+y=z,(1)!~*'@:&$"},
        {L"\U0001F600", L"%F0%9F%98%80"},
    };
    for (const auto& c : kCases) EXPECT_EQ(std::wstring(c.encoded), EncodeUrlSegment(c.name).Str()) << c.name;
}

TEST(ComputerNetworkName, IsThisComputersHostNameInLowerCase)
{
    // Under Wine the DNS names come from the Linux host name.
    std::string hostname;
    ASSERT_EQ(0, Linux("hostname", &hostname));
    while (!hostname.empty() && (hostname.back() == '\n' || hostname.back() == '\r')) hostname.pop_back();
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF.
    for (char& ch : hostname) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    const std::wstring expected(hostname.begin(), hostname.end());

    const std::wstring name = ComputerNetworkName().Str();
    ASSERT_FALSE(name.empty());
    // Either the bare host name or a full DNS name is accepted. The dot is part of the compared
    // prefix, so for host "build01" the name "build01.example.com" passes and "build012" does not.
    EXPECT_TRUE(name == expected || name.compare(0, expected.size() + 1, expected + L".") == 0)
        << name << " for host " << expected;
    for (wchar_t ch : name) EXPECT_FALSE(ch >= L'A' && ch <= L'Z') << name;
}

TEST(FindRepositories, FindsTheFoldersThatAreRepositories)
{
    TempFolder root(L"dw-root");
    // No repositories yet: the root's address alone.
    EXPECT_TRUE(FindRepositories(root.Path().c_str()).empty());
    EXPECT_EQ(L"svn://host:3691/", BuildClientAddress(L"host", L"3691", FindRepositories(root.Path().c_str())).Str());

    // From here the same root gains entries step by step, so each expectation depends on what was
    // created before it.
    ASSERT_TRUE(CreateRepository(root.Path(), L"project"));
    // Not repositories: a plain folder, one with a format file only, one with
    // a db folder only, a file.
    ASSERT_TRUE(::CreateDirectoryW((root / L"plain").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((root / L"format-only").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(root / L"format-only\\format", "5\n"));
    ASSERT_TRUE(::CreateDirectoryW((root / L"db-only").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((root / L"db-only\\db").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(root / L"notes.txt", "x"));
    EXPECT_EQ(std::vector<CString>{L"project"}, FindRepositories(root.Path().c_str()));
    EXPECT_EQ(L"svn://host:3691/project",
              BuildClientAddress(L"host", L"3691", FindRepositories(root.Path().c_str())).Str());
    // With a trailing backslash the same.
    EXPECT_EQ(std::vector<CString>{L"project"}, FindRepositories((root.Path() + L"\\").c_str()));

    ASSERT_TRUE(CreateRepository(root.Path(), L"Alpha"));
    // Alpha was created last but comes first, so the list does not follow creation order. With two
    // entries the address below loses its repository name.
    EXPECT_EQ((std::vector<CString>{L"Alpha", L"project"}), FindRepositories(root.Path().c_str()));
    EXPECT_EQ(L"svn://host/", BuildClientAddress(L"host", L"", FindRepositories(root.Path().c_str())).Str());

    // A root that does not exist and an empty path both give an empty list, the same result as a
    // root without repositories.
    EXPECT_TRUE(FindRepositories((root / L"missing").c_str()).empty());
    EXPECT_TRUE(FindRepositories(L"").empty());
}

TEST(ClientAddressForRoot, NamesThisComputer)
{
    TempFolder root(L"dw-root");
    ASSERT_TRUE(CreateRepository(root.Path(), L"project"));
    EXPECT_EQ(L"svn://" + ComputerNetworkName().Str() + L":3691/project",
              ClientAddressForRoot(root.Path().c_str(), L"3691").Str());
}

TEST(ClientAddress, RealClientReachesTheRepositoryByIt)
{
    // The host part is the only thing changed: tests stay on the loopback address.
    TempFolder root(L"dw-root");
    // The space, the accented letter and the # each need encoding; a bare # would start a URL
    // fragment and cut the name short.
    ASSERT_TRUE(CreateRepository(root.Path(), L"my caf\u00e9 #1"));
    const unsigned nPort = servertest::FreeLoopbackPort();
    LinuxProcess server;
    // exec replaces the shell with svnserve, so no shell is left between the test and the server.
    ASSERT_TRUE(server.Start("exec svnserve --foreground -d -r " + Q(root.Path()) + " --listen-port " +
                             std::to_string(nPort) + " --listen-host 127.0.0.1"));
    // The client must not run before the server accepts connections, or it would fail for a reason
    // unrelated to the address.
    ASSERT_TRUE(servertest::WaitUntil([&] { return testsupport::PortAccepts(nPort); }, 10000));
    const CString strAddress =
        BuildClientAddress(L"127.0.0.1", std::to_wstring(nPort).c_str(), FindRepositories(root.Path().c_str()));
    ASSERT_EQ(L"svn://127.0.0.1:" + std::to_wstring(nPort) + L"/my%20caf%C3%A9%20%231", strAddress.Str());
    std::string output;
    // The address goes into the command unquoted; that works because encoding has already removed
    // the space and the #.
    EXPECT_EQ(0, Linux("svn info " + Utf8Of(strAddress.Str()) + kSvnOptions, &output)) << output;
    // A repository fresh from creation is at revision 0, so this line shows that the client opened
    // the repository and did not merely reach the port.
    EXPECT_NE(std::string::npos, output.find("Revision: 0")) << output;
}

}  // namespace
