// The framework's two message boxes, shown on a GUI thread and answered
// there: the application's box (AfxMessageBox) and a window's own box
// (CWnd::MessageBox), with caption, text, owner and icon checked.
#include <gtest/gtest.h>

#include <Afx.h>

#include <functional>

#include "GuiThread.h"

using testsupport::Answer;
using testsupport::ShownDialog;
using testsupport::ShownKind;

namespace {

// Runs show on a GUI thread that has a top-level window; with bMainWindow
// that window is the application's main window meanwhile.
struct BoxRun {
    int nResult = 0;
    HWND hWindow = nullptr;
    std::vector<ShownDialog> shown;
    size_t nUnexpected = 0;
};

BoxRun ShowBox(bool bMainWindow, const Answer& answer, const std::function<int(CWnd&)>& show)
{
    BoxRun run;
    testsupport::GuiThread gui;
    gui.Answerer().Queue(answer);
    gui.Start([&] {
        CWnd window;
        window.CreateEx(0, AfxRegisterWndClass(0), L"Owner", WS_OVERLAPPED | WS_CAPTION, 0, 0, 200, 100, nullptr,
                        nullptr);
        run.hWindow = window.m_hWnd;
        CWinApp* pApp = AfxGetApp();
        if (bMainWindow) pApp->m_pMainWnd = &window;
        run.nResult = show(window);
        pApp->m_pMainWnd = nullptr;
        window.DestroyWindow();
    });
    EXPECT_TRUE(gui.Join(30000)) << "the box was not answered";
    run.shown = gui.Answerer().Shown();
    run.nUnexpected = gui.Answerer().UnexpectedCount();
    return run;
}

TEST(MessageBoxTest, ApplicationBoxHasTheApplicationNameItsMainWindowAndAnIcon)
{
    struct Case {
        const char* pszWhat;
        UINT nType;
        bool bMainWindow;
        UINT nIcon;
        int nAnswer;
    };
    const Case kCases[] = {
        {"a plain OK box gets the exclamation icon", MB_OK, true, MB_ICONEXCLAMATION, IDOK},
        {"without a main window it has no owner", MB_OK, false, MB_ICONEXCLAMATION, IDOK},
        {"an icon of the caller's stays", MB_OK | MB_ICONHAND, true, MB_ICONHAND, IDOK},
        {"OK and Cancel get the exclamation icon too", MB_OKCANCEL, true, MB_ICONEXCLAMATION, IDCANCEL},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        BoxRun run = ShowBox(c.bMainWindow, Answer::Press(c.nAnswer),
                             [&c](CWnd&) { return AfxMessageBox(L"Where is svnserve.exe?", c.nType); });
        ASSERT_EQ(run.shown.size(), 1u);
        const ShownDialog& box = run.shown[0];
        EXPECT_EQ(box.kind, ShownKind::MessageBox);
        EXPECT_EQ(box.caption, L"depotwarden");
        EXPECT_EQ(box.text, L"Where is svnserve.exe?");
        EXPECT_EQ(box.icon, c.nIcon);
        EXPECT_EQ(box.owner, c.bMainWindow ? run.hWindow : nullptr);
        EXPECT_EQ(run.nResult, c.nAnswer);
        EXPECT_EQ(run.nUnexpected, 0u);
    }
}

TEST(MessageBoxTest, WindowBoxIsOwnedByTheWindowAndNamedAfterTheApplicationByDefault)
{
    struct Case {
        const wchar_t* pszCaption;
        const wchar_t* pszShownCaption;
    };
    const Case kCases[] = {
        {nullptr, L"depotwarden"},
        {L"Error", L"Error"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::wstring(c.pszShownCaption)));
        BoxRun run = ShowBox(false, Answer::Press(IDOK), [&c](CWnd& window) {
            return window.MessageBox(L"Please select the repository root.", c.pszCaption, MB_OK);
        });
        ASSERT_EQ(run.shown.size(), 1u);
        const ShownDialog& box = run.shown[0];
        EXPECT_EQ(box.caption, c.pszShownCaption);
        EXPECT_EQ(box.text, L"Please select the repository root.");
        EXPECT_EQ(box.icon, 0u) << "a window's box shows only the icon it is given";
        EXPECT_EQ(box.owner, run.hWindow);
        std::vector<std::wstring> okOnly = {L"OK"};
        EXPECT_EQ(box.buttons, okOnly);
        EXPECT_EQ(run.nResult, IDOK);
    }
}

}  // namespace
