#include "ExternalApp.h"

#include <gtest/gtest.h>

#include "GuiThread.h"
#include "RealServer.h"
#include "RemoteText.h"
#include "StandinServer.h"
#include "TestEnvironment.h"
#include "WindowActions.h"
#include "resource.h"

namespace testsupport {

namespace {

// How long the program may take to handle one action of the test.
constexpr DWORD kActionTimeoutMs = 60000;

bool Send(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, DWORD dwTimeoutMs = kActionTimeoutMs)
{
    DWORD_PTR result = 0;
    return ::SendMessageTimeoutW(hWnd, uMsg, wParam, lParam, SMTO_NORMAL, dwTimeoutMs, &result) != 0;
}

}  // namespace

ExternalApp::ExternalApp(const std::wstring& exeName, bool bWithServer)
    : m_exeName(exeName), m_folder(testenv::MakeTempDir(L"app"))
{
    EXPECT_FALSE(m_folder.empty()) << "no temp folder";
    EXPECT_TRUE(::CopyFileW(testenv::DepotwardenExe().c_str(), ExePath().c_str(), FALSE))
        << "cannot copy the program, error " << ::GetLastError();
    if (bWithServer && HaveRealServer()) {
        EXPECT_TRUE(PlaceRealServer(m_folder)) << "cannot copy the real server, error " << ::GetLastError();
    } else if (bWithServer) {
        EXPECT_TRUE(::CopyFileW(testenv::StandinExe().c_str(), ServerPath().c_str(), FALSE))
            << "cannot copy the server stand-in, error " << ::GetLastError();
    }
    m_boxes.reset(new ProcessBoxAnswerer(&ExternalApp::IsMainDialog));
}

ExternalApp::~ExternalApp()
{
    m_boxes->Watch(0);
    m_process.Kill();
    m_boxes.reset();
    // The servers die with the program's job; give them a moment before the
    // folder goes, so that their files are no longer in use.
    WaitUntil([this] { return ServerProcesses().empty(); }, 5000);
    testenv::RemoveTree(m_folder);
}

bool ExternalApp::Start(const std::wstring& commandLine)
{
    m_hDialog = nullptr;
    DWORD dwError = 0;
    bool bStarted = m_process.Start(commandLine.empty() ? QuotedCommandLine() : commandLine, m_folder, &dwError);
    EXPECT_TRUE(bStarted) << "cannot start the program, error " << dwError;
    m_boxes->Watch(bStarted ? m_process.Id() : 0);
    return bStarted;
}

ChildProcess ExternalApp::StartAnother(const std::wstring& commandLine) const
{
    ChildProcess process;
    DWORD dwError = 0;
    EXPECT_TRUE(process.Start(commandLine.empty() ? QuotedCommandLine() : commandLine, m_folder, &dwError))
        << "cannot start the program, error " << dwError;
    return process;
}

bool ExternalApp::WaitForExit(DWORD dwTimeoutMs, DWORD* pdwExitCode) const
{
    return m_process.WaitForExit(dwTimeoutMs, pdwExitCode);
}

void ExternalApp::Kill()
{
    m_process.Kill();
}

bool ExternalApp::IsMainDialog(HWND hWnd)
{
    // The last control of the template: the dialog manager has made them all.
    return ClassName(hWnd) == L"#32770" && WindowText(hWnd) == L"Depotwarden" &&
           ::GetDlgItem(hWnd, IDC_MODE_SERVICE) != nullptr;
}

HWND ExternalApp::WaitForDialog(DWORD dwTimeoutMs)
{
    m_hDialog = nullptr;
    WaitUntil(
        [this] {
            for (HWND hWnd : TopLevelWindowsOf(m_process.Id(), L"#32770")) {
                if (IsMainDialog(hWnd)) {
                    m_hDialog = hWnd;
                    return true;
                }
            }
            return !m_process.Running();
        },
        dwTimeoutMs);
    return m_hDialog;
}

bool ExternalApp::WaitUntilIdle(DWORD dwTimeoutMs) const
{
    // Posted messages are handled in order, and only by a message loop (a
    // thread waiting for a sent message's reply handles sent ones only). The
    // port field's modified flag, which the program never reads, is the
    // marker: set, then cleared, each by a posted message that must arrive.
    HWND hMarker = Item(IDC_PORT);
    if (hMarker == nullptr) return false;
    const DWORD dwStart = ::GetTickCount();
    for (BOOL bFlag : {TRUE, FALSE}) {
        ::PostMessageW(hMarker, EM_SETMODIFY, bFlag, 0);
        const DWORD dwElapsed = ::GetTickCount() - dwStart;
        if (dwElapsed >= dwTimeoutMs) return false;
        bool bArrived = WaitUntil(
            [&] {
                // A program that has ended (Exit) has nothing more to handle.
                if (!m_process.Running()) return true;
                DWORD_PTR result = 0;
                return ::SendMessageTimeoutW(hMarker, EM_GETMODIFY, 0, 0, SMTO_NORMAL, 100, &result) != 0 &&
                       (result != 0) == (bFlag != FALSE);
            },
            dwTimeoutMs - dwElapsed);
        if (!bArrived) return false;
        if (!m_process.Running()) return true;
    }
    return true;
}

HWND ExternalApp::TrayWindow() const
{
    for (HWND hWnd : TopLevelWindowsOf(m_process.Id())) {
        LONG style = ::GetWindowLongW(hWnd, GWL_STYLE);
        if (ClassName(hWnd).compare(0, 4, L"Afx:") == 0 && (style & WS_POPUP) != 0) return hWnd;
    }
    return nullptr;
}

HWND ExternalApp::WaitForPopupMenu(DWORD dwTimeoutMs) const
{
    HWND hMenu = nullptr;
    WaitUntil(
        [&] {
            for (HWND hWnd : TopLevelWindowsOf(m_process.Id(), L"#32768")) {
                if (::IsWindowVisible(hWnd)) {
                    hMenu = hWnd;
                    return true;
                }
            }
            return false;
        },
        dwTimeoutMs);
    return hMenu;
}

void ExternalApp::Click(int nID) const
{
    HWND hButton = Item(nID);
    ASSERT_NE(hButton, nullptr) << "no control " << nID;
    ASSERT_TRUE(::IsWindowVisible(hButton)) << "clicking a hidden control " << nID;
    ASSERT_TRUE(::IsWindowEnabled(hButton)) << "clicking a disabled control " << nID;
    EXPECT_TRUE(Send(hButton, BM_CLICK, 0, 0) || !m_process.Running()) << "the click on " << nID << " was not handled";
    EXPECT_TRUE(WaitUntilSettled()) << "the operation of the click on " << nID << " did not end";
}

bool ExternalApp::WaitUntilSettled(DWORD dwTimeoutMs) const
{
    // While a start or stop is on its way, neither Start nor Stop can be clicked.
    auto bGone = [&] { return !m_process.Running() || !::IsWindow(m_hDialog); };
    const bool bSettled =
        WaitUntil([&] { return bGone() || Enabled(IDC_START) || Enabled(IDC_STOP); }, dwTimeoutMs);
    // A program that is ending (Exit) has nothing more to handle.
    if (!bGone()) WaitUntilIdle(10000);
    return bSettled;
}

void ExternalApp::Type(int nID, const std::wstring& text) const
{
    HWND hEdit = Item(nID);
    ASSERT_NE(hEdit, nullptr) << "no control " << nID;
    ASSERT_TRUE(Send(hEdit, EM_SETSEL, 0, -1));
    if (text.empty()) {
        EXPECT_TRUE(Send(hEdit, WM_CHAR, VK_BACK, 1));
        return;
    }
    for (wchar_t ch : text) ASSERT_TRUE(Send(hEdit, WM_CHAR, ch, 1)) << "typing was not handled";
}

std::wstring ExternalApp::Text(int nID) const
{
    return RemoteWindowText(Item(nID));
}

bool ExternalApp::Enabled(int nID) const
{
    return IsEnabled(Item(nID));
}

bool ExternalApp::Checked(int nID) const
{
    return IsChecked(Item(nID));
}

void ExternalApp::TrayNotify(UINT uMouseMessage, bool bPost) const
{
    HWND hTray = TrayWindow();
    ASSERT_NE(hTray, nullptr) << "no tray window";
    if (bPost) {
        ::PostMessageW(hTray, WM_TRAYNOTIFY, IDR_TRAYMENU, uMouseMessage);
    } else {
        EXPECT_TRUE(Send(hTray, WM_TRAYNOTIFY, IDR_TRAYMENU, uMouseMessage));
    }
}

void ExternalApp::Command(UINT nID) const
{
    ::PostMessageW(m_hDialog, WM_COMMAND, nID, 0);
}

std::vector<std::wstring> ExternalApp::ServerCommandLines() const
{
    return StandinCommandLines(m_folder);
}

}  // namespace testsupport
