#include "ProgramSession.h"

#include "ExternalApp.h"
#include "GuiThread.h"
#include "WindowActions.h"
#include "resource.h"

namespace soak {

namespace {

constexpr DWORD kExitTimeoutMs = 15000;
constexpr DWORD kQueryTimeoutMs = 1000;

bool SendBounded(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, DWORD dwTimeoutMs, DWORD_PTR* pResult = nullptr)
{
    DWORD_PTR result = 0;
    const bool bAnswered = ::SendMessageTimeoutW(hWnd, uMsg, wParam, lParam, SMTO_NORMAL, dwTimeoutMs, &result) != 0;
    if (pResult != nullptr) *pResult = result;
    return bAnswered;
}

}  // namespace

const wchar_t* LayoutName(Layout layout)
{
    switch (layout) {
    case Layout::Running:
        return L"running";
    case Layout::Stopped:
        return L"stopped";
    case Layout::Busy:
        break;
    }
    return L"busy (Start and Stop both enabled or both disabled)";
}

ProgramSession::~ProgramSession()
{
    End();
}

bool ProgramSession::Start(const std::wstring& exePath, const std::wstring& folder, DWORD dwTimeoutMs,
                           std::wstring& error)
{
    DWORD dwError = 0;
    if (!m_process.Start(L"\"" + exePath + L"\"", folder, &dwError)) {
        error = L"cannot start " + exePath + L" (error " + std::to_wstring(dwError) + L")";
        return false;
    }
    ResetBoxes();
    testsupport::WaitUntil(
        [this] {
            for (HWND hWnd : testsupport::TopLevelWindowsOf(m_process.Id(), L"#32770")) {
                if (testsupport::ExternalApp::IsMainDialog(hWnd) && ::IsWindowVisible(hWnd)) {
                    m_hDialog = hWnd;
                    return true;
                }
            }
            return !m_process.Running();
        },
        dwTimeoutMs);
    if (m_hDialog == nullptr) {
        error = m_process.Running() ? L"the program showed no dialog" : L"the program ended at start-up";
        return false;
    }
    if (!WaitForLayout(Layout::Stopped, dwTimeoutMs) || !WaitUntilIdle(dwTimeoutMs)) {
        error = L"the program's start-up did not end with the server stopped: " + Describe();
        return false;
    }
    return true;
}

void ProgramSession::End()
{
    if (!m_process.Started()) return;
    if (m_boxes) m_boxes->Watch(0);
    if (m_process.Running() && m_hDialog != nullptr) {
        ::PostMessageW(m_hDialog, WM_COMMAND, ID_TRAY_EXIT, 0);
    }
    if (!m_process.WaitForExit(kExitTimeoutMs)) m_process.Kill();
    m_boxes.reset();
}

DWORD ProgramSession::ExitCode() const
{
    DWORD dwCode = STILL_ACTIVE;
    if (m_process.Handle() != nullptr) ::GetExitCodeProcess(m_process.Handle(), &dwCode);
    return dwCode;
}

bool ProgramSession::Click(int nId, DWORD dwTimeoutMs, std::wstring& error) const
{
    HWND hControl = ::GetDlgItem(m_hDialog, nId);
    if (hControl == nullptr || !::IsWindowVisible(hControl)) {
        error = L"control " + std::to_wstring(nId) + L" is not shown";
        return false;
    }
    if (!::IsWindowEnabled(hControl)) {
        error = L"control " + std::to_wstring(nId) + L" is disabled";
        return false;
    }
    if (!SendBounded(hControl, BM_CLICK, 0, 0, dwTimeoutMs) && m_process.Running()) {
        error = L"the click on control " + std::to_wstring(nId) + L" was not handled within " +
                std::to_wstring(dwTimeoutMs / 1000) + L" s";
        return false;
    }
    return true;
}

Layout ProgramSession::Shows() const
{
    const bool bStart = ::IsWindowEnabled(::GetDlgItem(m_hDialog, IDC_START)) != FALSE;
    const bool bStop = ::IsWindowEnabled(::GetDlgItem(m_hDialog, IDC_STOP)) != FALSE;
    if (bStop && !bStart) return Layout::Running;
    if (bStart && !bStop) return Layout::Stopped;
    return Layout::Busy;
}

bool ProgramSession::WaitForLayout(Layout layout, DWORD dwTimeoutMs) const
{
    return testsupport::WaitUntil([&] { return Shows() == layout || !m_process.Running(); }, dwTimeoutMs) &&
           m_process.Running() && Shows() == layout;
}

bool ProgramSession::Checked(int nId) const
{
    DWORD_PTR result = 0;
    return SendBounded(::GetDlgItem(m_hDialog, nId), BM_GETCHECK, 0, 0, kQueryTimeoutMs, &result) &&
           result == BST_CHECKED;
}

bool ProgramSession::WaitUntilIdle(DWORD dwTimeoutMs) const
{
    HWND hMarker = ::GetDlgItem(m_hDialog, IDC_PORT);
    if (hMarker == nullptr) return false;
    const DWORD dwStart = ::GetTickCount();
    for (BOOL bFlag : {TRUE, FALSE}) {
        ::PostMessageW(hMarker, EM_SETMODIFY, bFlag, 0);
        const DWORD dwElapsed = ::GetTickCount() - dwStart;
        if (dwElapsed >= dwTimeoutMs) return false;
        const bool bArrived = testsupport::WaitUntil(
            [&] {
                DWORD_PTR result = 0;
                return SendBounded(hMarker, EM_GETMODIFY, 0, 0, kQueryTimeoutMs, &result) &&
                       (result != 0) == (bFlag != FALSE);
            },
            dwTimeoutMs - dwElapsed);
        if (!bArrived) return false;
    }
    return true;
}

std::wstring ProgramSession::Describe() const
{
    if (!m_process.Running()) return L"the program has ended (exit code " + std::to_wstring(ExitCode()) + L")";
    std::wstring text = L"the dialog shows " + std::wstring(LayoutName(Shows()));
    text += Checked(IDC_MODE_SERVICE) ? L", Service checked" : Checked(IDC_MODE_NORMAL) ? L", Normal checked"
                                                                                          : L", no run mode checked";
    return text;
}

void ProgramSession::ResetBoxes()
{
    m_boxes.reset();
    m_boxes.reset(new testsupport::ProcessBoxAnswerer(&testsupport::ExternalApp::IsMainDialog));
    m_boxes->Watch(m_process.Id());
}

}  // namespace soak
