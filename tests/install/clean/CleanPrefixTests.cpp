// A fresh machine: in a Wine prefix made for this test alone (see
// clean-prefix-test.sh), with no Subversion and no stand-in anywhere, the
// installer's Depotwarden serves a repository made with the installed
// svnadmin.exe through the installed svnserve.exe, reached with the real
// Linux client.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "GuiThread.h"
#include "InstallFixture.h"
#include "LinuxCommand.h"
#include "ProgramWindows.h"
#include "StandinServer.h"
#include "WindowActions.h"
#include "resource.h"

using namespace installtest;
using namespace testsupport;

namespace {

constexpr UINT kTrayExitCommand = 32772;  // ID_TRAY_EXIT

// Runs a command line hidden until it ends; its exit code, ~0u on failure.
DWORD RunHidden(const std::wstring& commandLine, DWORD dwTimeoutMs = 60000)
{
    ChildProcess process = Launch(commandLine);
    DWORD dwExitCode = ~0u;
    if (!process.Started() || !process.WaitForExit(dwTimeoutMs, &dwExitCode)) return ~0u;
    return dwExitCode;
}

void SetText(HWND hEdit, const std::wstring& text)
{
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(hEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL, 30000, &result);
}

}  // namespace

TEST_F(InstallTest, AFreshMachineServesTheDemoRepositoryWithTheInstalledServer)
{
    // Nothing of Subversion's on this machine before.
    wchar_t szFound[MAX_PATH];
    ASSERT_EQ(::SearchPathW(nullptr, L"svnserve.exe", nullptr, MAX_PATH, szFound, nullptr), 0u)
        << "this prefix is not clean: " << testing::PrintToString(std::wstring(szFound));

    InstallSilently();
    const std::wstring server = InstallDir() + L"\\svnserve.exe";
    const std::wstring admin = InstallDir() + L"\\svnadmin.exe";
    ASSERT_TRUE(FileExists(server));
    ASSERT_TRUE(FileExists(admin));
    ASSERT_TRUE(FileExists(InstallDir() + L"\\licenses\\README.txt"));

    // The demo repository, made with the installed svnadmin.exe.
    ASSERT_TRUE(::CreateDirectoryW(L"C:\\Repositories", nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_EQ(RunHidden(L"\"" + admin + L"\" create C:\\Repositories\\demo"), 0u);

    StartInstalledProgram();
    if (HasFatalFailure()) return;
    HWND hDlg = VisibleDialogOf(m_program.Id(), L"Depotwarden");
    ASSERT_NE(hDlg, nullptr);
    const unsigned nPort = NextTestPort();
    SetText(::GetDlgItem(hDlg, IDC_REPOSITORY), L"C:\\Repositories");
    SetText(::GetDlgItem(hDlg, IDC_PORT), std::to_wstring(nPort));
    Click(::GetDlgItem(hDlg, IDC_START));
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(::GetDlgItem(hDlg, IDC_STOP)); }, 60000))
        << "the dialog does not show the server running";
    EXPECT_EQ(ProcessesOfImage(server).size(), 1u) << "the installed svnserve.exe is not the server";
    std::string output;
    EXPECT_TRUE(SvnList(nPort, "demo", &output)) << output;
    LinuxCommandResult info = RunLinuxCommand(
        "svn info --non-interactive svn://127.0.0.1:" + std::to_string(nPort) + "/demo", 30000);
    EXPECT_EQ(info.exitCode, 0) << info.out << info.err;
    EXPECT_NE(info.out.find("Revision: 0"), std::string::npos) << info.out;

    ::PostMessageW(hDlg, WM_COMMAND, kTrayExitCommand, 0);
    DWORD dwExitCode = ~0u;
    EXPECT_TRUE(m_program.WaitForExit(15000, &dwExitCode));
    EXPECT_EQ(dwExitCode, 0u);
    EXPECT_TRUE(WaitUntil([&] { return ProcessesOfImage(server).empty(); }, 10000));

    ASSERT_EQ(RunUninstaller(L"/S"), 0u);
    EXPECT_FALSE(FolderExists(InstallDir()));
}
