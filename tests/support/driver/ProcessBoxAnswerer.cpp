#include "ProcessBoxAnswerer.h"

#include <algorithm>

#include "GuiThread.h"
#include "RemoteText.h"
#include "ScreenIcon.h"
#include "WindowActions.h"

namespace testsupport {

namespace {

// Control ids of the boxes as the system builds them.
constexpr int kMessageBoxTextId = 0xFFFF;
constexpr int kMessageBoxIconId = 1088;
constexpr int kClassicFileNameId = 1148;
constexpr int kVistaFileNameId = 1152;
constexpr int kFileTypesId = 1136;
constexpr int kFolderTreeId = 14145;

constexpr DWORD kPollMs = 20;
// How long a box is on the screen before it is looked at (it paints meanwhile).
constexpr DWORD kSettleMs = 150;

struct FindChild {
    const wchar_t* pszClass;
    int nId;  // -1: any
    HWND hFound = nullptr;
};

BOOL CALLBACK FindChildProc(HWND hWnd, LPARAM lParam)
{
    auto* find = reinterpret_cast<FindChild*>(lParam);
    if ((find->pszClass == nullptr || ClassName(hWnd) == find->pszClass) &&
        (find->nId < 0 || ::GetDlgCtrlID(hWnd) == find->nId)) {
        find->hFound = hWnd;
        return FALSE;
    }
    return TRUE;
}

HWND FindDescendant(HWND hParent, const wchar_t* pszClass, int nId = -1)
{
    FindChild find{pszClass, nId};
    ::EnumChildWindows(hParent, &FindChildProc, reinterpret_cast<LPARAM>(&find));
    return find.hFound;
}

BOOL CALLBACK CollectButtons(HWND hWnd, LPARAM lParam)
{
    if (ClassName(hWnd) == L"Button" && ::IsWindowVisible(hWnd)) {
        reinterpret_cast<std::vector<std::wstring>*>(lParam)->push_back(RemoteWindowText(hWnd));
    }
    return TRUE;
}

}  // namespace

ProcessBoxAnswerer::ProcessBoxAnswerer(std::function<bool(HWND)> isOwnWindow)
    : m_isOwnWindow(std::move(isOwnWindow))
{
    m_thread = std::thread([this] { Run(); });
}

ProcessBoxAnswerer::~ProcessBoxAnswerer()
{
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
}

void ProcessBoxAnswerer::Queue(const testsupport::Answer& answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.push_back(answer);
}

std::vector<ShownDialog> ProcessBoxAnswerer::Shown() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shown;
}

void ProcessBoxAnswerer::ClearShown()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shown.clear();
    m_unexpected = 0;
}

size_t ProcessBoxAnswerer::PendingAnswers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_answers.size();
}

size_t ProcessBoxAnswerer::UnexpectedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unexpected;
}

bool ProcessBoxAnswerer::WaitForShown(size_t nCount, DWORD dwTimeoutMs) const
{
    return WaitUntil([&] { return Shown().size() >= nCount; }, dwTimeoutMs);
}

void ProcessBoxAnswerer::Run()
{
    while (!m_bStop) {
        Poll();
        ::Sleep(kPollMs);
    }
}

void ProcessBoxAnswerer::Poll()
{
    // Forget boxes that have gone.
    m_seen.erase(std::remove_if(m_seen.begin(), m_seen.end(), [](const Seen& s) { return !::IsWindow(s.hWnd); }),
                 m_seen.end());
    const DWORD dwProcessId = m_dwProcessId;
    if (dwProcessId == 0) return;

    const DWORD dwNow = ::GetTickCount();
    for (HWND hWnd : TopLevelWindowsOf(dwProcessId, L"#32770")) {
        if (!::IsWindowVisible(hWnd) || m_isOwnWindow(hWnd)) continue;
        auto it = std::find_if(m_seen.begin(), m_seen.end(), [hWnd](const Seen& s) { return s.hWnd == hWnd; });
        if (it == m_seen.end()) {
            m_seen.push_back(Seen{hWnd, dwNow, false});
            continue;
        }
        if (it->bAnswered || dwNow - it->dwFirstSeen < kSettleMs) continue;
        it->bAnswered = true;
        Respond(hWnd);
    }
}

void ProcessBoxAnswerer::Respond(HWND hWnd)
{
    ShownDialog shown;
    shown.caption = RemoteWindowText(hWnd);
    shown.owner = ::GetWindow(hWnd, GW_OWNER);

    HWND hFileNameEdit = nullptr;
    if (FindDescendant(hWnd, L"SysTreeView32", kFolderTreeId) != nullptr) {
        shown.kind = ShownKind::FolderPicker;
    } else if (FindDescendant(hWnd, L"ExplorerBrowserControl") != nullptr) {
        shown.kind = ShownKind::FilePicker;
        shown.vistaStyle = true;
        hFileNameEdit = FindDescendant(hWnd, L"Edit", kVistaFileNameId);
    } else if (FindDescendant(hWnd, L"SHELLDLL_DefView") != nullptr) {
        shown.kind = ShownKind::FilePicker;
        hFileNameEdit = FindDescendant(hWnd, L"Edit", kClassicFileNameId);
        if (hFileNameEdit == nullptr) hFileNameEdit = FindDescendant(hWnd, L"Edit", kVistaFileNameId);
    } else if (HWND hText = ::GetDlgItem(hWnd, kMessageBoxTextId); hText != nullptr && ClassName(hText) == L"Static") {
        shown.kind = ShownKind::MessageBox;
        shown.text = RemoteWindowText(hText);
        shown.icon = IdentifyShownIcon(::GetDlgItem(hWnd, kMessageBoxIconId));
        ::EnumChildWindows(hWnd, &CollectButtons, reinterpret_cast<LPARAM>(&shown.buttons));
    }
    if (shown.kind == ShownKind::FilePicker) {
        shown.fileName = RemoteWindowText(hFileNameEdit);
        shown.fileTypes = RemoteWindowText(FindDescendant(hWnd, L"ComboBox", kFileTypesId));
    }

    testsupport::Answer answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.pop_front();
        } else {
            ++m_unexpected;
            answer = shown.kind == ShownKind::MessageBox ? Answer::Press(IDOK) : Answer::CancelIt();
        }
    }

    // A path can only be typed into a file picker's field from outside; any
    // other box asked for a path is cancelled (and the test sees the kind).
    if (answer.action == Answer::TypePath && (shown.kind != ShownKind::FilePicker || hFileNameEdit == nullptr)) {
        answer = Answer::CancelIt();
    }
    switch (answer.action) {
    case Answer::PressButton:
        ::PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(answer.nButtonId, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(hWnd, answer.nButtonId)));
        break;
    case Answer::TypePath:
        ::SendMessageTimeoutW(hFileNameEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(answer.path.c_str()),
                              SMTO_NORMAL, 5000, nullptr);
        ::PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(hWnd, IDOK)));
        break;
    case Answer::Cancel:
        ::PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(hWnd, IDCANCEL)));
        break;
    }

    // Recorded once answered, so a test that waits for the record also knows
    // the answer is on its way.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shown.push_back(shown);
}

}  // namespace testsupport
