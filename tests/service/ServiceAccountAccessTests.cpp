// The service account's grant on the root with the real security calls:
// a root that is a link, or that lies below one, is refused before any
// right is set, since the rights would land on the link's target.
#include <gtest/gtest.h>

#include <windows.h>

#include "LogTestSupport.h"
#include "ServerTestSupport.h"
#include "common/ServiceAccount.h"
#include "service/ServiceAccountAccess.h"

using namespace logtest;

namespace {

TEST(ServiceAccountAccessTest, ARootThatIsOrLiesBelowALinkIsRefused)
{
    if (ServiceAccountName().IsEmpty()) GTEST_SKIP() << "the service runs as LocalSystem here: nothing is granted";
    TempFolder base{L"dw-svcgrant"};
    TempFolder elsewhere{L"dw-svcgrant-target"};
    ASSERT_TRUE(::CreateDirectoryW((base / L"root").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((elsewhere / L"inner").c_str(), nullptr));
    ASSERT_EQ(0, Linux("ln -s " + Q(elsewhere.Path()) + " " + Q(base / L"linked")));
    const std::wstring server = base / L"root\\svnserve.exe";

    const struct {
        const char* what;
        std::wstring root;
        bool bRefused;
    } rows[] = {
        {"a folder", base / L"root", false},
        {"a link", base / L"linked", true},
        {"below a link", base / L"linked\\inner", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CString strProblem;
        const DWORD dwError = GrantServiceAccountAccess(row.root.c_str(), server.c_str(), strProblem);
        if (!row.bRefused) {
            EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), dwError) << Utf8Of(strProblem.Str());
            continue;
        }
        EXPECT_EQ(static_cast<DWORD>(kGrantStoppedAtLink), dwError);
        EXPECT_NE(std::wstring::npos, strProblem.Str().find(row.root + L", or a folder above it, is a link"))
            << Utf8Of(strProblem.Str());
    }
    Linux("rm -f " + Q(base / L"linked"));
}

}  // namespace
