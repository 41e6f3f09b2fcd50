#include "ProcessBoxAnswerer.h"

#include <algorithm>

#include "BoxReader.h"
#include "GuiThread.h"
#include "WindowActions.h"

namespace testsupport {

namespace {

constexpr DWORD kPollMs = 20;
// How long a box is on the screen before it is looked at (it paints meanwhile).
constexpr DWORD kSettleMs = 150;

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
    HWND hFileNameEdit = nullptr;
    const ShownDialog shown = ReadBox(hWnd, &hFileNameEdit);

    Answer answer = m_script.NextAnswer(shown.kind);

    // A path can only be typed into a file picker's field from outside, or a
    // name into the edit of the program's own dialog; any other box asked for
    // a text is cancelled (and the test sees the kind).
    const bool bTakesText = shown.kind == ShownKind::FilePicker || shown.kind == ShownKind::Other;
    if (answer.action == Answer::TypePath && (!bTakesText || hFileNameEdit == nullptr)) {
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
    case Answer::Leave:
        break;
    }

    // Recorded once answered, so a test that waits for the record also knows
    // the answer is on its way.
    m_script.Record(shown);
}

}  // namespace testsupport
