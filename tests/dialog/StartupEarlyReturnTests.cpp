// Start-up on a Windows older than version 4, which has no notification
// area: the tray icon cannot be created, so the start-up ends there. The
// dialog opens with the stored root and port, no run mode selected and every
// control enabled; neither the service nor autostart is looked at.
//
// The version is the one Wine reports to a program, set for a copy of this
// test program that runs the check below as a child process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "StartupFixture.h"
#include "TestEnvironment.h"

using namespace testsupport;

namespace {

constexpr char kChildVariable[] = "DW_EARLY_RETURN_CHILD";
constexpr wchar_t kChildExe[] = L"dw_old_windows.exe";

class StartupEarlyReturnTest : public StartupTest {};

std::string ReadWholeFile(const std::wstring& path)
{
    std::string text;
    HANDLE hFile = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return text;
    char buffer[4096];
    DWORD dwRead = 0;
    while (::ReadFile(hFile, buffer, sizeof(buffer), &dwRead, nullptr) && dwRead > 0) text.append(buffer, dwRead);
    ::CloseHandle(hFile);
    return text;
}

TEST_F(StartupEarlyReturnTest, ChildOnWindowsWithoutANotificationArea)
{
    if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs in the copy started by the test below";
    ASSERT_LT(LOBYTE(LOWORD(::GetVersion())), 4) << "the copy must see an old Windows";

    StoreServerSettings();
    StoreSettingInt(settings::kAutorun, 1);
    ASSERT_TRUE(MakeService(SERVICE_AUTO_START, false));

    StartDialog();

    BOOL nResult = 0;
    CString strServerPath;
    OnGui([&](TestDepotwardenDlg& dlg) {
        nResult = dlg.m_nInitResult;
        strServerPath = dlg.ServerPath();
    });
    EXPECT_EQ(-1, nResult);
    EXPECT_FALSE(TrayIconAdded());
    EXPECT_EQ(m_root.Path(), Text(IDC_REPOSITORY));
    EXPECT_EQ(m_strPort, Text(IDC_PORT));
    EXPECT_FALSE(Checked(IDC_MODE_NORMAL));
    EXPECT_FALSE(Checked(IDC_MODE_SERVICE));
    EXPECT_FALSE(Checked(IDC_AUTORUN));
    BOOL bServiceMode = TRUE;
    OnGui([&](TestDepotwardenDlg& dlg) { bServiceMode = dlg.IsServiceMode(); });
    EXPECT_FALSE(bServiceMode);
    ExpectLayout(Layout::AllEnabled);
    EXPECT_TRUE(Visible());
    EXPECT_TRUE(Shown().empty());
    // The server executable was not looked for, autostart not checked.
    EXPECT_TRUE(strServerPath.IsEmpty());
    EXPECT_EQ(1u, StoredAutorun());
    std::wstring text;
    EXPECT_FALSE(MachineRunValue(text));
    EXPECT_FALSE(PortAccepts(m_nPort));
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), ServiceState());
}

TEST_F(StartupEarlyReturnTest, WithoutATrayIconTheStartUpEndsEarly)
{
    const std::wstring folder = testenv::MakeTempDir(L"dw-oldwin");
    ASSERT_FALSE(folder.empty());
    const std::wstring copy = folder + L"\\" + kChildExe;
    const std::wstring output = folder + L"\\output.txt";
    ASSERT_TRUE(::CopyFileW((testenv::TestProgramDir() + L"\\dialog_tests.exe").c_str(), copy.c_str(), FALSE));
    const std::wstring appDefaults = std::wstring(L"Software\\Wine\\AppDefaults\\") + kChildExe;
    ASSERT_TRUE(WriteRegString(HKEY_CURRENT_USER, appDefaults, L"Version", L"nt351"));

    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE hOutput = ::CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hOutput);
    std::wstring commandLine =
        L"\"" + copy + L"\" --gtest_filter=StartupEarlyReturnTest.ChildOnWindowsWithoutANotificationArea";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = hOutput;
    si.hStdError = hOutput;
    PROCESS_INFORMATION pi = {};
    ::SetEnvironmentVariableA(kChildVariable, "1");
    BOOL bCreated = ::CreateProcessW(copy.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                     folder.c_str(), &si, &pi);
    ::SetEnvironmentVariableA(kChildVariable, nullptr);
    ::CloseHandle(hOutput);
    ASSERT_TRUE(bCreated) << "error " << ::GetLastError();
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(pi.hProcess, 120000));
    DWORD dwExit = 1;
    ::GetExitCodeProcess(pi.hProcess, &dwExit);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    DeleteRegTree(HKEY_CURRENT_USER, appDefaults);

    const std::string report = ReadWholeFile(output);
    EXPECT_EQ(0u, dwExit) << report;
    EXPECT_NE(std::string::npos, report.find("[  PASSED  ] 1 test.")) << report;
    EXPECT_EQ(std::string::npos, report.find("SKIPPED")) << report;
    testenv::RemoveTree(folder);
}

}  // namespace
