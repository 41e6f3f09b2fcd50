// Command lines of the server: the exact texts for ordinary roots and ports,
// and every argument read back by the system's own parser.
#include "server/ServerCommandLine.h"

#include <gtest/gtest.h>

#include "SplitCommandLine.h"

#include <shellapi.h>

#include <string>
#include <vector>

namespace {

using testsupport::SplitCommandLine;


struct CommandLineCase {
    const wchar_t* exe;
    const wchar_t* root;
    const wchar_t* port;
    const wchar_t* process;  // BuildProcessCommandLine
    const wchar_t* service;  // BuildServiceCommandLine
};

const CommandLineCase kCommandLineCases[] = {
    {L"svnserve.exe", L"C:\\repos", L"3690",
     L"\"svnserve.exe\" -d -r \"C:\\repos\" --listen-port 3690 --listen-host 0.0.0.0",
     L"\"svnserve.exe\" --service --root \"C:\\repos\" --listen-port 3690"},
    {L"svnserve.exe", L"C:\\repos", L"",
     L"\"svnserve.exe\" -d -r \"C:\\repos\" --listen-host 0.0.0.0",
     L"\"svnserve.exe\" --service --root \"C:\\repos\""},
    {L"C:\\svn\\bin\\svnserve.exe", L"C:\\repos", L"",
     L"\"C:\\svn\\bin\\svnserve.exe\" -d -r \"C:\\repos\" --listen-host 0.0.0.0",
     L"\"C:\\svn\\bin\\svnserve.exe\" --service --root \"C:\\repos\""},
    {L"C:\\Program Files\\Subversion\\bin\\svnserve.exe", L"E:\\My Repositories", L"00080",
     L"\"C:\\Program Files\\Subversion\\bin\\svnserve.exe\" -d -r \"E:\\My Repositories\" "
     L"--listen-port 00080 --listen-host 0.0.0.0",
     L"\"C:\\Program Files\\Subversion\\bin\\svnserve.exe\" --service --root \"E:\\My Repositories\" "
     L"--listen-port 00080"},
    {L"svnserve.exe", L"D:\\", L"3691",
     L"\"svnserve.exe\" -d -r \"D:\\\\\" --listen-port 3691 --listen-host 0.0.0.0",
     L"\"svnserve.exe\" --service --root \"D:\\\\\" --listen-port 3691"},
};

TEST(ServerCommandLine, HasTheExactForm)
{
    for (const CommandLineCase& c : kCommandLineCases) {
        SCOPED_TRACE(testing::Message() << "root [" << c.root << "] port [" << c.port << "]");
        EXPECT_EQ(std::wstring(c.process), BuildProcessCommandLine(c.exe, c.root, c.port).Str());
        EXPECT_EQ(std::wstring(c.service), BuildServiceCommandLine(c.exe, c.root, c.port).Str());
    }
}

TEST(ServerCommandLine, ServerReadsBackTheRootAndPort)
{
    const wchar_t* const kExe = L"C:\\Program Files\\Subversion\\bin\\svnserve.exe";
    const wchar_t* const kRoots[] = {
        L"C:\\repos", L"D:\\", L"\\\\server\\share\\", L"C:\\odd \"name\\\"", L"C:\\\u00e9t\u00e9 \u4ed3\u5e93",
    };
    for (const wchar_t* root : kRoots) {
        SCOPED_TRACE(testing::Message() << "root [" << root << "]");

        std::vector<std::wstring> args = SplitCommandLine(BuildProcessCommandLine(kExe, root, L"3690"));
        const std::vector<std::wstring> process = {kExe,            L"-d", L"-r", root, L"--listen-port",
                                                   L"3690", L"--listen-host", L"0.0.0.0"};
        EXPECT_EQ(process, args);

        args = SplitCommandLine(BuildProcessCommandLine(kExe, root, L""));
        const std::vector<std::wstring> processNoPort = {kExe, L"-d", L"-r", root, L"--listen-host", L"0.0.0.0"};
        EXPECT_EQ(processNoPort, args);

        args = SplitCommandLine(BuildServiceCommandLine(kExe, root, L"80"));
        const std::vector<std::wstring> service = {kExe, L"--service", L"--root", root, L"--listen-port", L"80"};
        EXPECT_EQ(service, args);

        args = SplitCommandLine(BuildServiceCommandLine(kExe, root, L""));
        const std::vector<std::wstring> serviceNoPort = {kExe, L"--service", L"--root", root};
        EXPECT_EQ(serviceNoPort, args);
    }
}

}  // namespace
