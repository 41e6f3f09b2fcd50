// CDialog::DoModal's own message loop, run on a GUI thread of its own with
// the program's templates (linked into this test program): what it shows and
// when, the way queued input goes through PreTranslateMessage and the dialog
// manager, how EndDialog ends it, and that it waits alertably.
#include <gtest/gtest.h>

#include <Afx.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "GuiThread.h"
#include "WindowActions.h"

using testsupport::WaitUntil;

namespace {

constexpr UINT kMainTemplate = 102;   // WS_VISIBLE, default button "..."
constexpr UINT kAboutTemplate = 100;  // without WS_VISIBLE
constexpr int kBrowseId = 1003;
constexpr int kRepositoryId = 1004;
constexpr int kAutorunId = 1006;
constexpr int kExitId = 1007;
constexpr int kHomepageId = 1010;

// Mouse messages the tests post carry this position, so that anything the
// display sends on its own is told apart.
const LPARAM kProbePoint = MAKELPARAM(3, 5);

class EventLog {
public:
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    bool Has(const std::string& event) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// A subclassed control that notes the probe's mouse messages, as the
// hyperlink does to relay them to its tooltip.
class CRelayProbe : public CStatic {
public:
    EventLog* m_pLog = nullptr;

    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        if (pMsg->message == WM_MOUSEMOVE && pMsg->lParam == kProbePoint) m_pLog->Add("control PreTranslateMessage");
        return CStatic::PreTranslateMessage(pMsg);
    }

protected:
    void OnMouseMove(UINT, CPoint point)
    {
        if (point.x == 3 && point.y == 5) m_pLog->Add("control WM_MOUSEMOVE");
        Default();
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CRelayProbe, CStatic)
    ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

class CLoopDialog : public CDialog {
public:
    CLoopDialog(UINT nTemplate, testsupport::DialogAnswerer& answerer) : CDialog(nTemplate), m_answerer(answerer)
    {
        m_probe.m_pLog = &m_log;
    }

    EventLog m_log;
    std::function<void(CLoopDialog&)> m_onInit;  // runs at the end of OnInitDialog
    bool m_bHideOnCancel = false;
    std::atomic<HWND> m_hDlg{nullptr};
    std::atomic<bool> m_bVisibleAtInitEnd{false};

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        m_answerer.IgnoreWindow(m_hWnd);  // driven by the test, not answered
        m_hDlg = m_hWnd;
        if (m_onInit) m_onInit(*this);
        m_bVisibleAtInitEnd = IsWindowVisible() != FALSE;
        return TRUE;
    }

    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialog::DoDataExchange(pDX);
        if (::GetDlgItem(m_hWnd, kHomepageId) != nullptr) DDX_Control(pDX, kHomepageId, m_probe);
    }

    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        if (pMsg->message == WM_MOUSEMOVE && pMsg->lParam == kProbePoint) m_log.Add("dialog PreTranslateMessage");
        return CDialog::PreTranslateMessage(pMsg);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_WINDOWPOSCHANGED && (reinterpret_cast<WINDOWPOS*>(lParam)->flags & SWP_SHOWWINDOW)) {
            m_log.Add("shown");
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }

    void OnCancel() override
    {
        m_log.Add("cancel");
        if (m_bHideOnCancel) {
            ShowWindow(SW_HIDE);
        } else {
            CDialog::OnCancel();
        }
    }

    void OnBrowse() { m_log.Add("browse"); }
    void OnExit() { EndDialog(42); }

    DECLARE_MESSAGE_MAP()

private:
    testsupport::DialogAnswerer& m_answerer;
    CRelayProbe m_probe;
};

BEGIN_MESSAGE_MAP(CLoopDialog, CDialog)
    ON_BN_CLICKED(kBrowseId, &CLoopDialog::OnBrowse)
    ON_BN_CLICKED(kExitId, &CLoopDialog::OnExit)
END_MESSAGE_MAP()

// One DoModal on a GUI thread; ended and joined on destruction.
class ModalRun {
public:
    explicit ModalRun(UINT nTemplate, const std::function<void(CLoopDialog&)>& configure = {})
        : m_dlg(nTemplate, m_gui.Answerer())
    {
        if (configure) configure(m_dlg);
        m_gui.Start([this] {
            m_nResult = m_dlg.DoModal();
            m_bReturned = true;
        });
        WaitUntil([this] { return m_dlg.m_hDlg.load() != nullptr || m_bReturned; }, 10000);
    }

    ~ModalRun()
    {
        if (!m_bReturned) m_gui.Invoke([this] { m_dlg.EndDialog(-2); });
        m_gui.Join(10000);
    }

    CLoopDialog& Dialog() { return m_dlg; }
    HWND Hwnd() const { return m_dlg.m_hDlg; }
    HWND Item(int nId) const { return ::GetDlgItem(Hwnd(), nId); }
    testsupport::GuiThread& Gui() { return m_gui; }
    bool WaitForEnd(DWORD dwMs) { return WaitUntil([this] { return m_bReturned.load(); }, dwMs); }
    // The dialog is up and visible, with its first focus set: ready for input.
    bool WaitUntilShown()
    {
        return WaitUntil([this] { return Hwnd() != nullptr && ::IsWindowVisible(Hwnd()) != FALSE; }, 5000);
    }
    INT_PTR Result() const { return m_nResult; }

    // The GUI thread's keyboard focus (GetFocus is per thread).
    HWND Focus()
    {
        HWND hFocus = nullptr;
        m_gui.Invoke([&hFocus] { hFocus = ::GetFocus(); });
        return hFocus;
    }
    void SetFocus(HWND hWnd)
    {
        m_gui.Invoke([hWnd] { ::SetFocus(hWnd); });
    }

private:
    testsupport::GuiThread m_gui;
    CLoopDialog m_dlg;
    std::atomic<INT_PTR> m_nResult{-100};
    std::atomic<bool> m_bReturned{false};
};

struct VisibilityCase {
    const char* pszWhat;
    UINT nTemplate;
    bool bHideDuringInit;  // WM_CLOSE sent from OnInitDialog, OnCancel hides
    bool bVisibleAtInitEnd;
    bool bVisibleLater;
};

const VisibilityCase kVisibilityCases[] = {
    {"a template without WS_VISIBLE is shown by the loop", kAboutTemplate, false, false, true},
    {"a template with WS_VISIBLE is shown by the dialog manager", kMainTemplate, false, false, true},
    {"a visible template hidden from WM_INITDIALOG stays hidden", kMainTemplate, true, false, false},
};

TEST(ModalLoopTest, ShowsTheDialogUnlessItWasHiddenDuringInitialisation)
{
    for (const VisibilityCase& c : kVisibilityCases) {
        SCOPED_TRACE(c.pszWhat);
        ModalRun run(c.nTemplate, [&c](CLoopDialog& dlg) {
            dlg.m_bHideOnCancel = c.bHideDuringInit;
            if (c.bHideDuringInit) dlg.m_onInit = [](CLoopDialog& self) { self.SendMessage(WM_CLOSE); };
        });
        ASSERT_NE(run.Hwnd(), nullptr);
        EXPECT_EQ(run.Dialog().m_bVisibleAtInitEnd.load(), c.bVisibleAtInitEnd);
        if (c.bVisibleLater) {
            EXPECT_TRUE(run.WaitUntilShown());
        } else {
            // WM_CLOSE became a posted IDCANCEL, which hid the dialog; two
            // round trips through the queue let the loop run dry in between.
            EXPECT_TRUE(WaitUntil([&run] { return run.Dialog().m_log.Has("cancel"); }, 5000));
            run.Gui().Flush();
            ::Sleep(100);
            run.Gui().Flush();
            EXPECT_FALSE(::IsWindowVisible(run.Hwnd()));
        }
    }
}

TEST(ModalLoopTest, QueuedInputGoesThroughTheControlsPreTranslateMessageFirst)
{
    ModalRun run(kMainTemplate);
    ASSERT_TRUE(run.WaitUntilShown());
    HWND hLink = run.Item(kHomepageId);
    ASSERT_NE(hLink, nullptr);
    ::PostMessageW(hLink, WM_MOUSEMOVE, 0, kProbePoint);
    EXPECT_TRUE(WaitUntil([&run] { return run.Dialog().m_log.Has("control WM_MOUSEMOVE"); }, 5000));
    std::vector<std::string> expected = {"control PreTranslateMessage", "dialog PreTranslateMessage",
                                         "control WM_MOUSEMOVE"};
    std::vector<std::string> events = run.Dialog().m_log.Events();
    events.erase(std::remove(events.begin(), events.end(), "shown"), events.end());
    EXPECT_EQ(events, expected);
}

TEST(ModalLoopTest, KeysGoThroughTheDialogManager)
{
    ModalRun run(kMainTemplate);
    ASSERT_TRUE(run.WaitUntilShown());
    HWND hRepository = run.Item(kRepositoryId);
    ASSERT_NE(hRepository, nullptr);

    // Tab moves the focus to the next control with a tab stop.
    run.SetFocus(hRepository);
    ASSERT_EQ(run.Focus(), hRepository);
    testsupport::PressKey(hRepository, VK_TAB);
    EXPECT_TRUE(WaitUntil([&run] { return run.Focus() == run.Item(kAutorunId); }, 5000));

    // Enter outside a push button presses the default button.
    run.SetFocus(hRepository);
    testsupport::PressKey(hRepository, VK_RETURN);
    EXPECT_TRUE(WaitUntil([&run] { return run.Dialog().m_log.Has("browse"); }, 5000));

    // Esc is IDCANCEL, which ends the dialog with that result.
    testsupport::PressKey(hRepository, VK_ESCAPE);
    ASSERT_TRUE(run.WaitForEnd(5000));
    EXPECT_TRUE(run.Dialog().m_log.Has("cancel"));
    EXPECT_EQ(run.Result(), IDCANCEL);
}

TEST(ModalLoopTest, EndDialogFromAHandlerEndsTheLoopWithItsResult)
{
    ModalRun run(kMainTemplate);
    ASSERT_TRUE(run.WaitUntilShown());
    HWND hDlg = run.Hwnd();
    testsupport::Click(run.Item(kExitId));
    ASSERT_TRUE(run.WaitForEnd(5000));
    EXPECT_EQ(run.Result(), 42);
    EXPECT_FALSE(::IsWindow(hDlg)) << "the dialog's window is destroyed when DoModal returns";
}

TEST(ModalLoopTest, EndDialogDuringInitialisationReturnsWithoutShowing)
{
    ModalRun run(kAboutTemplate,
                 [](CLoopDialog& dlg) { dlg.m_onInit = [](CLoopDialog& self) { self.EndDialog(7); }; });
    ASSERT_TRUE(run.WaitForEnd(5000));
    EXPECT_EQ(run.Result(), 7);
    EXPECT_FALSE(run.Dialog().m_log.Has("shown"));
}

std::atomic<DWORD> g_nApcThread{0};

void CALLBACK RecordApcThread(ULONG_PTR)
{
    g_nApcThread = ::GetCurrentThreadId();
}

// Completion callbacks queued to the GUI thread (as the service manager's
// status notifications are) run while the loop waits.
TEST(ModalLoopTest, WaitsAlertablySoQueuedCallbacksRun)
{
    ModalRun run(kMainTemplate);
    g_nApcThread = 0;
    HANDLE hThread = ::OpenThread(THREAD_SET_CONTEXT, FALSE, run.Gui().ThreadId());
    ASSERT_NE(hThread, nullptr);
    ASSERT_TRUE(::QueueUserAPC(&RecordApcThread, hThread, 0));
    ::CloseHandle(hThread);
    EXPECT_TRUE(WaitUntil([] { return g_nApcThread.load() != 0; }, 5000));
    EXPECT_EQ(g_nApcThread.load(), run.Gui().ThreadId());
}

}  // namespace
