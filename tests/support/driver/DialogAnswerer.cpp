#include "DialogAnswerer.h"

#include <algorithm>

#include <Afx.h>
#include <shlobj.h>

namespace testsupport {

namespace {

// Control ids of the boxes as the system builds them.
constexpr int kMessageBoxTextId = 0xFFFF;
constexpr int kMessageBoxIconId = 1088;
constexpr int kClassicFileNameId = 1148;  // the file-name combo (and its edit)
constexpr int kVistaFileNameId = 1152;    // the file-name edit of the newer picker
constexpr int kFileTypesId = 1136;
constexpr int kFolderTreeId = 14145;
constexpr int kFolderEditId = 14149;

constexpr UINT_PTR kInspectTimerId = 0x7E57;
constexpr UINT kInspectDelayMs = 100;

thread_local DialogAnswerer* t_pAnswerer = nullptr;

std::wstring ClassOf(HWND hWnd)
{
    wchar_t name[128] = {};
    ::GetClassNameW(hWnd, name, 128);
    return name;
}

std::wstring TextOf(HWND hWnd)
{
    if (hWnd == nullptr) return std::wstring();
    int n = ::GetWindowTextLengthW(hWnd);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    ::GetWindowTextW(hWnd, &text[0], n + 1);
    text.resize(wcslen(text.c_str()));
    return text;
}

struct FindChild {
    const wchar_t* pszClass;
    int nId;  // -1: any
    HWND hFound = nullptr;
};

BOOL CALLBACK FindChildProc(HWND hWnd, LPARAM lParam)
{
    auto* find = reinterpret_cast<FindChild*>(lParam);
    if ((find->pszClass == nullptr || ClassOf(hWnd) == find->pszClass) &&
        (find->nId < 0 || ::GetDlgCtrlID(hWnd) == find->nId)) {
        find->hFound = hWnd;
        return FALSE;
    }
    return TRUE;
}

// Any descendant of the given class (and id, unless -1).
HWND FindDescendant(HWND hParent, const wchar_t* pszClass, int nId = -1)
{
    FindChild find{pszClass, nId};
    ::EnumChildWindows(hParent, &FindChildProc, reinterpret_cast<LPARAM>(&find));
    return find.hFound;
}

UINT IconKind(HWND hIconStatic)
{
    if (hIconStatic == nullptr) return 0;
    HICON hIcon = reinterpret_cast<HICON>(::SendMessageW(hIconStatic, STM_GETICON, 0, 0));
    if (hIcon == nullptr) return 0;
    struct Known {
        LPCWSTR id;
        UINT kind;
    };
    static const Known known[] = {{IDI_EXCLAMATION, MB_ICONEXCLAMATION},
                                  {IDI_HAND, MB_ICONHAND},
                                  {IDI_QUESTION, MB_ICONQUESTION},
                                  {IDI_ASTERISK, MB_ICONASTERISK}};
    for (const Known& k : known) {
        if (::LoadIconW(nullptr, k.id) == hIcon) return k.kind;
    }
    return 0xFFFFFFFF;  // an icon, but not one of the system's
}

BOOL CALLBACK CollectButtons(HWND hWnd, LPARAM lParam)
{
    if (ClassOf(hWnd) == L"Button" && ::IsWindowVisible(hWnd)) {
        reinterpret_cast<std::vector<std::wstring>*>(lParam)->push_back(TextOf(hWnd));
    }
    return TRUE;
}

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

void DialogAnswerer::Queue(const Answer& answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.push_back(answer);
}

std::vector<ShownDialog> DialogAnswerer::Shown() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shown;
}

void DialogAnswerer::ClearShown()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shown.clear();
    m_unexpected = 0;
}

size_t DialogAnswerer::PendingAnswers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_answers.size();
}

size_t DialogAnswerer::UnexpectedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unexpected;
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
        if (nCode == HCBT_ACTIVATE && ClassOf(hWnd) == L"#32770") {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            bool bKnown = std::find(self->m_seen.begin(), self->m_seen.end(), hWnd) != self->m_seen.end() ||
                          std::find(self->m_ignored.begin(), self->m_ignored.end(), hWnd) != self->m_ignored.end();
            if (!bKnown) {
                self->m_seen.push_back(hWnd);
                // Look at the box once it is fully set up, from its own modal loop.
                ::SetTimer(hWnd, kInspectTimerId, kInspectDelayMs, &OnTimer);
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
    if (t_pAnswerer != nullptr) t_pAnswerer->Inspect(hWnd);
}

void DialogAnswerer::Inspect(HWND hWnd)
{
    // The application's own main dialog is driven by the test, not answered.
    CWnd* pMainWnd = AfxGetMainWnd();
    if (pMainWnd != nullptr && pMainWnd->m_hWnd == hWnd) return;
    if (!::IsWindow(hWnd)) return;

    ShownDialog shown;
    shown.caption = TextOf(hWnd);
    shown.owner = ::GetWindow(hWnd, GW_OWNER);

    HWND hFileNameEdit = nullptr;
    if (FindDescendant(hWnd, L"SysTreeView32", kFolderTreeId) != nullptr) {
        shown.kind = ShownKind::FolderPicker;
        hFileNameEdit = ::GetDlgItem(hWnd, kFolderEditId);
    } else if (FindDescendant(hWnd, L"ExplorerBrowserControl") != nullptr) {
        shown.kind = ShownKind::FilePicker;
        shown.vistaStyle = true;
        hFileNameEdit = FindDescendant(hWnd, L"Edit", kVistaFileNameId);
    } else if (FindDescendant(hWnd, L"SHELLDLL_DefView") != nullptr) {
        shown.kind = ShownKind::FilePicker;
        hFileNameEdit = FindDescendant(hWnd, L"Edit", kClassicFileNameId);
        if (hFileNameEdit == nullptr) hFileNameEdit = FindDescendant(hWnd, L"Edit", kVistaFileNameId);
    } else if (::GetDlgItem(hWnd, kMessageBoxTextId) != nullptr) {
        shown.kind = ShownKind::MessageBox;
        shown.text = TextOf(::GetDlgItem(hWnd, kMessageBoxTextId));
        shown.icon = IconKind(::GetDlgItem(hWnd, kMessageBoxIconId));
        ::EnumChildWindows(hWnd, &CollectButtons, reinterpret_cast<LPARAM>(&shown.buttons));
    }
    if (shown.kind == ShownKind::FilePicker) {
        shown.fileName = TextOf(hFileNameEdit);
        shown.fileTypes = TextOf(FindDescendant(hWnd, L"ComboBox", kFileTypesId));
    }

    Answer answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shown.push_back(shown);
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.pop_front();
        } else {
            ++m_unexpected;
            answer = shown.kind == ShownKind::MessageBox ? Answer::Press(IDOK) : Answer::CancelIt();
        }
    }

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
    bool bTaken = TextOf(::GetDlgItem(hWnd, kFolderEditId)) == leaf;
    if (!bTaken && pending.nTries < 50) {
        ::SetTimer(hWnd, kInspectTimerId + 1, 50, &OnFolderTimer);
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

std::wstring Describe(const ShownDialog& shown)
{
    const wchar_t* kinds[] = {L"message box", L"file picker", L"folder picker", L"other box"};
    std::wstring s = kinds[static_cast<int>(shown.kind)];
    s += L" \"" + shown.caption + L"\"";
    if (!shown.text.empty()) s += L": \"" + shown.text + L"\"";
    if (shown.kind == ShownKind::MessageBox) s += L" icon=" + std::to_wstring(shown.icon);
    return s;
}

}  // namespace testsupport
