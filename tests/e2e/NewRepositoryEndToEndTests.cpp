// An installation's first Start: the real program with the real
// svnserve.exe and svnadmin.exe beside it, an empty root; Start offers a
// repository, the svnadmin.exe beside the program makes it, and the real
// server serves it to the Linux client.
#include <gtest/gtest.h>

#include "RealServer.h"
#include "RealServerFixture.h"
#include "StandinServer.h"
#include "resource.h"

using namespace testsupport;

class NewRepositoryEndToEndTest : public RealServerTest {};

TEST_F(NewRepositoryEndToEndTest, AFirstStartOnAnEmptyRootMakesARepositoryThatTheRealServerServes)
{
    TempFolder root;
    const unsigned nPort = NextTestPort();
    std::unique_ptr<ExternalApp> app = MakeApp();
    StartAndWait(*app);
    app->Type(IDC_REPOSITORY, root.Path());
    app->Type(IDC_PORT, std::to_wstring(nPort));
    app->Boxes().Queue(Answer::Press(IDYES));
    app->Boxes().Queue(Answer::Pick(L"first project"));
    app->Click(IDC_START);
    ASSERT_TRUE(WaitForRunning(*app)) << "the start did not go on once the repository existed";

    const std::vector<ShownDialog> shown = app->Boxes().Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(static_cast<int>(shown[0].kind), static_cast<int>(ShownKind::MessageBox));
    EXPECT_EQ(shown[0].text,
              L"The folder " + root.Path() + L" holds no Subversion repository yet.\r\n\r\nCreate a repository in it now?");
    EXPECT_EQ(shown[0].icon, static_cast<UINT>(MB_ICONQUESTION));
    EXPECT_EQ(shown[0].owner, app->Dialog());
    EXPECT_EQ(shown[1].caption, L"New repository");
    EXPECT_EQ(shown[1].owner, app->Dialog());

    EXPECT_EQ(YoungestRevision(root.Path() + L"\\first project"), 0);
    std::string output;
    EXPECT_TRUE(SvnList(nPort, "first%20project", &output)) << output;

    app->Click(IDC_EXIT);
    ExpectEnds(*app);
}
