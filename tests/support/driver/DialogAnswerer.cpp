#include "DialogAnswerer.h"

#include <algorithm>

#include <Afx.h>
#include <shlobj.h>

#include "BoxReader.h"
#include "WindowActions.h"

namespace testsupport {

namespace {

// Control ids of the folder picker as the system builds it.
constexpr int kFolderEditId = 14149;

constexpr UINT_PTR kReadTimerId = 0x7E57;
constexpr UINT kReadDelayMs = 100;

thread_local DialogAnswerer* t_pAnswerer = nullptr;

}  // namespace

DialogAnswerer::~DialogAnswerer()
{
    Uninstall();
}

void DialogAnswerer::Install()
{
    if (m_hHook != nullptr) return;
    m_dwThreadId = ::GetCurrentThreadId();
    t_pAnswerer = this;
    m_hHook = ::SetWindowsHookExW(WH_CBT, &CbtHook, nullptr, m_dwThreadId);
}

void DialogAnswerer::Uninstall()
{
    if (m_hHook == nullptr) return;
    ::UnhookWindowsHookEx(m_hHook);
    m_hHook = nullptr;
    if (t_pAnswerer == this) t_pAnswerer = nullptr;
}

void DialogAnswerer::InstallOnThisThreadToo()
{
    t_pAnswerer = this;
    HHOOK hHook = ::SetWindowsHookExW(WH_CBT, &CbtHook, nullptr, ::GetCurrentThreadId());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_otherHooks.emplace_back(::GetCurrentThreadId(), hHook);
}

void DialogAnswerer::UninstallFromThisThread()
{
    const DWORD dwThreadId = ::GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_otherHooks.begin(); it != m_otherHooks.end(); ++it) {
            if (it->first != dwThreadId) continue;
            if (it->second != nullptr) ::UnhookWindowsHookEx(it->second);
            m_otherHooks.erase(it);
            break;
        }
    }
    if (t_pAnswerer == this) t_pAnswerer = nullptr;
}

void DialogAnswerer::IgnoreWindow(HWND hWnd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ignored.push_back(hWnd);
}

LRESULT CALLBACK DialogAnswerer::CbtHook(int nCode, WPARAM wParam, LPARAM lParam)
{
    DialogAnswerer* self = t_pAnswerer;
    if (self != nullptr) {
        HWND hWnd = reinterpret_cast<HWND>(wParam);
        if (nCode == HCBT_ACTIVATE && ClassName(hWnd) == L"#32770") {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            bool bKnown = std::find(self->m_seen.begin(), self->m_seen.end(), hWnd) != self->m_seen.end() ||
                          std::find(self->m_ignored.begin(), self->m_ignored.end(), hWnd) != self->m_ignored.end();
            if (!bKnown) {
                self->m_seen.push_back(hWnd);
                // Look at the box once it is fully set up, from its own modal loop.
                ::SetTimer(hWnd, kReadTimerId, kReadDelayMs, &OnTimer);
            }
        } else if (nCode == HCBT_DESTROYWND) {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_seen.erase(std::remove(self->m_seen.begin(), self->m_seen.end(), hWnd), self->m_seen.end());
        }
    }
    return ::CallNextHookEx(nullptr, nCode, wParam, lParam);
}

void CALLBACK DialogAnswerer::OnTimer(HWND hWnd, UINT, UINT_PTR idEvent, DWORD)
{
    ::KillTimer(hWnd, idEvent);
    if (t_pAnswerer != nullptr) t_pAnswerer->ReadShownBox(hWnd);
}

void DialogAnswerer::ReadShownBox(HWND hWnd)
{
    // The application's own main dialog is driven by the test, not answered.
    CWnd* pMainWnd = AfxGetMainWnd();
    if (pMainWnd != nullptr && pMainWnd->m_hWnd == hWnd) return;
    if (!::IsWindow(hWnd)) return;

    HWND hFileNameEdit = nullptr;
    const ShownDialog shown = ReadBox(hWnd, &hFileNameEdit);

    m_script.Record(shown);
    const Answer answer = m_script.NextAnswer(shown.kind);

    switch (answer.action) {
    case Answer::PressButton: {
        HWND hButton = ::GetDlgItem(hWnd, answer.nButtonId);
        ::PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(answer.nButtonId, BN_CLICKED), reinterpret_cast<LPARAM>(hButton));
        break;
    }
    case Answer::TypePath:
        if (shown.kind == ShownKind::FolderPicker) {
            // The folder picker ignores its edit field on OK; it takes the
            // tree's selection, which its own message sets.
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_pendingFolders.push_back(PendingFolder{hWnd, answer.path, 0});
            }
            SelectFolder(hWnd);
            break;
        }
        if (hFileNameEdit != nullptr) ::SendMessageW(hFileNameEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(answer.path.c_str()));
        ::PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(hWnd, IDOK)));
        break;
    case Answer::Cancel:
        ::PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(hWnd, IDCANCEL)));
        break;
    case Answer::Leave:
        break;
    }
}

void CALLBACK DialogAnswerer::OnFolderTimer(HWND hWnd, UINT, UINT_PTR idEvent, DWORD)
{
    ::KillTimer(hWnd, idEvent);
    if (t_pAnswerer != nullptr) t_pAnswerer->SelectFolder(hWnd);
}

void DialogAnswerer::SelectFolder(HWND hWnd)
{
    PendingFolder pending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find_if(m_pendingFolders.begin(), m_pendingFolders.end(),
                               [hWnd](const PendingFolder& p) { return p.hWnd == hWnd; });
        if (it == m_pendingFolders.end()) return;
        pending = *it;
        ++it->nTries;
    }
    ::SendMessageW(hWnd, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(pending.path.c_str()));
    std::wstring leaf = pending.path.substr(pending.path.find_last_of(L'\\') + 1);
    bool bTaken = WindowText(::GetDlgItem(hWnd, kFolderEditId)) == leaf;
    if (!bTaken && pending.nTries < 50) {
        ::SetTimer(hWnd, kReadTimerId + 1, 50, &OnFolderTimer);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pendingFolders.erase(std::remove_if(m_pendingFolders.begin(), m_pendingFolders.end(),
                                              [hWnd](const PendingFolder& p) { return p.hWnd == hWnd; }),
                               m_pendingFolders.end());
    }
    ::PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(hWnd, IDOK)));
}

}  // namespace testsupport
