#include "SoakCycles.h"

#include "BoxAnswers.h"
#include "ChildProcess.h"
#include "GuiThread.h"
#include "RemoteText.h"
#include "Services.h"
#include "StandinServer.h"
#include "UnixPath.h"
#include "resource.h"

using testsupport::Answer;
using testsupport::ShownDialog;
using testsupport::ShownKind;

namespace soak {

namespace {

// The boxes of a switch to Service, in order: the request to pick the
// server, the picker, the report of the new service.
struct ExpectedBox {
    ShownKind kind;
    const wchar_t* text;  // a message box's text
};
const ExpectedBox kSwitchBoxes[] = {
    {ShownKind::MessageBox, L"Select the svnserve.exe file."},
    {ShownKind::FilePicker, L""},
    {ShownKind::MessageBox, L"Success Create Service"},
};
constexpr size_t kSwitchBoxCount = sizeof kSwitchBoxes / sizeof kSwitchBoxes[0];

// How long a failed `svn ls` is tried again.
constexpr DWORD kSvnRetryMs = 5000;

std::wstring StateName(DWORD dwState)
{
    switch (dwState) {
    case 0:
        return L"not there";
    case SERVICE_STOPPED:
        return L"stopped";
    case SERVICE_START_PENDING:
        return L"start pending";
    case SERVICE_STOP_PENDING:
        return L"stop pending";
    case SERVICE_RUNNING:
        return L"running";
    default:
        return L"state " + std::to_wstring(dwState);
    }
}

}  // namespace

bool SoakCycles::WaitFor(const std::function<bool()>& pred) const
{
    return testsupport::WaitUntil([&] { return pred() || !m_program.Running(); }, m_dwTimeoutMs) &&
           m_program.Running() && pred();
}

std::wstring SoakCycles::BoxesShown() const
{
    std::wstring text;
    for (const ShownDialog& shown : m_program.Boxes().Shown()) {
        text += (text.empty() ? L"" : L"; ") + testsupport::Describe(shown);
    }
    return text;
}

std::wstring SoakCycles::Serve()
{
    const unsigned nPort = m_world.Port();
    if (!testsupport::WaitUntil([&] { return testsupport::PortAccepts(nPort); }, m_dwTimeoutMs)) {
        return L"the dialog shows running, but port " + std::to_wstring(nPort) + L" takes no connection";
    }
    std::string output;
    if (testsupport::SvnList(nPort, kRepository, &output)) return std::wstring();
    const DWORD dwStart = ::GetTickCount();
    while (::GetTickCount() - dwStart < kSvnRetryMs) {
        ::Sleep(200);
        if (testsupport::SvnList(nPort, kRepository, &output)) {
            ++m_nSvnRetries;
            return std::wstring();
        }
    }
    return L"svn ls svn://127.0.0.1:" + std::to_wstring(nPort) + L"/" + WideOfUtf8(kRepository) +
           L" failed: " + WideOfUtf8(output);
}

std::wstring SoakCycles::StartServeStop(bool bService)
{
    const unsigned nPort = m_world.Port();
    const std::wstring mode = bService ? L"service " : L"";
    std::wstring error;
    m_program.Boxes().ClearShown();

    if (!m_program.Click(IDC_START, m_dwTimeoutMs, error)) return L"Start: " + error;
    // A box ends the wait: the program refused or failed the start.
    WaitFor([&] { return m_program.Shows() == Layout::Running || !m_program.Boxes().Shown().empty(); });
    const std::wstring startBoxes = BoxesShown();
    if (!startBoxes.empty()) return L"Start: " + m_program.Describe() + L"; boxes: " + startBoxes;
    if (m_program.Shows() != Layout::Running) {
        return L"Start: not shown running within " + std::to_wstring(m_dwTimeoutMs / 1000) + L" s; " +
               m_program.Describe();
    }
    if (bService && !testsupport::WaitForServiceState(SERVICE_RUNNING, m_dwTimeoutMs)) {
        return L"Start: the dialog shows running, the service is " + StateName(testsupport::ServiceState());
    }
    std::wstring served = Serve();
    if (!served.empty()) return L"Start: " + served;

    if (!m_program.Click(IDC_STOP, m_dwTimeoutMs, error)) return L"Stop: " + error;
    if (!m_program.WaitForLayout(Layout::Stopped, m_dwTimeoutMs)) {
        return L"Stop: not shown stopped within " + std::to_wstring(m_dwTimeoutMs / 1000) + L" s; " +
               m_program.Describe();
    }
    if (bService && !testsupport::WaitForServiceState(SERVICE_STOPPED, m_dwTimeoutMs)) {
        return L"Stop: the dialog shows stopped, the service is " + StateName(testsupport::ServiceState());
    }
    if (!testsupport::WaitUntil([&] { return !testsupport::PortAccepts(nPort); }, m_dwTimeoutMs)) {
        return L"Stop: the dialog shows stopped, port " + std::to_wstring(nPort) + L" is still served";
    }
    if (!testsupport::WaitUntil([&] { return testsupport::ProcessesOfImage(m_world.ServerPath()).empty(); },
                                m_dwTimeoutMs)) {
        return L"Stop: a " + mode + L"server process still runs";
    }
    const std::wstring boxes = BoxesShown();
    if (!boxes.empty()) return L"boxes shown: " + boxes;
    return std::wstring();
}

std::wstring SoakCycles::SwitchToServiceAndBack()
{
    std::wstring error;
    m_program.ResetBoxes();
    m_program.Boxes().Queue(Answer::Press(IDOK));
    m_program.Boxes().Queue(Answer::Pick(m_world.ServerPath()));
    m_program.Boxes().Queue(Answer::Press(IDOK));
    if (!m_program.Click(IDC_MODE_SERVICE, m_dwTimeoutMs, error)) return L"Service: " + error;
    const bool bSwitched = WaitFor([&] {
        return m_program.Boxes().Shown().size() >= kSwitchBoxCount && testsupport::ServiceExists() &&
               m_program.Checked(IDC_MODE_SERVICE) && m_program.Shows() == Layout::Stopped;
    });
    if (!bSwitched || !m_program.WaitUntilIdle(m_dwTimeoutMs)) {
        std::wstring why = L"Service: the switch did not end within " + std::to_wstring(m_dwTimeoutMs / 1000) +
                           L" s; " + m_program.Describe() +
                           (testsupport::ServiceExists() ? L", the service exists" : L", no service");
        const std::wstring boxes = BoxesShown();
        why += boxes.empty() ? L"; no box shown" : L"; boxes: " + boxes;
        return why;
    }
    const std::vector<ShownDialog> shown = m_program.Boxes().Shown();
    bool bAsExpected = shown.size() == kSwitchBoxCount;
    for (size_t i = 0; bAsExpected && i < kSwitchBoxCount; ++i) {
        bAsExpected = shown[i].kind == kSwitchBoxes[i].kind &&
                      (shown[i].kind != ShownKind::MessageBox || shown[i].text == kSwitchBoxes[i].text);
    }
    if (!bAsExpected) return L"Service: unexpected boxes: " + BoxesShown();

    std::wstring cycle = StartServeStop(true);
    if (!cycle.empty()) return L"service cycle: " + cycle;

    m_program.ResetBoxes();
    if (!m_program.Click(IDC_MODE_NORMAL, m_dwTimeoutMs, error)) return L"Normal: " + error;
    const bool bBack = WaitFor([&] {
        return !testsupport::ServiceExists() && m_program.Checked(IDC_MODE_NORMAL) &&
               m_program.Shows() == Layout::Stopped;
    });
    if (!bBack || !m_program.WaitUntilIdle(m_dwTimeoutMs)) {
        return L"Normal: the switch back did not end within " + std::to_wstring(m_dwTimeoutMs / 1000) + L" s; " +
               m_program.Describe() + (testsupport::ServiceExists() ? L", the service still exists" : L"");
    }
    const std::wstring boxes = BoxesShown();
    if (!boxes.empty()) return L"Normal: boxes shown: " + boxes;
    return std::wstring();
}

bool SoakCycles::Recover(std::wstring& reason)
{
    std::wstring error;
    m_program.ResetBoxes();  // unexpected boxes are answered OK or cancelled from now on
    if (!m_program.Running()) {
        reason = m_program.Describe();
        return false;
    }
    WaitFor([&] { return m_program.Shows() != Layout::Busy; });
    if (m_program.Shows() == Layout::Running) {
        if (!m_program.Click(IDC_STOP, m_dwTimeoutMs, error) ||
            !m_program.WaitForLayout(Layout::Stopped, m_dwTimeoutMs)) {
            reason = L"cannot stop the server: " + (error.empty() ? m_program.Describe() : error);
            return false;
        }
    }
    if (m_program.Shows() != Layout::Stopped) {
        reason = L"the dialog stays busy: " + m_program.Describe();
        return false;
    }
    if (m_program.Checked(IDC_MODE_SERVICE)) {
        if (!m_program.Click(IDC_MODE_NORMAL, m_dwTimeoutMs, error) ||
            !WaitFor([&] { return m_program.Checked(IDC_MODE_NORMAL) && m_program.Shows() == Layout::Stopped; })) {
            reason = L"cannot go back to Normal: " + (error.empty() ? m_program.Describe() : error);
            return false;
        }
    }
    // A service the program left behind would hold the port.
    if (testsupport::ServiceExists()) testsupport::RemoveTestService();
    if (!testsupport::WaitUntil([&] { return !testsupport::PortAccepts(m_world.Port()); }, m_dwTimeoutMs)) {
        reason = L"port " + std::to_wstring(m_world.Port()) + L" stays served";
        return false;
    }
    m_program.WaitUntilIdle(m_dwTimeoutMs);
    m_program.ResetBoxes();
    return true;
}

}  // namespace soak
