// Dialog data exchange: texts move between controls and members, the
// controls' notifications caused by an exchange are dropped, and control
// objects are bound to their items by subclassing.
#include <gtest/gtest.h>

#include "Printers.h"
#include "TestDialogs.h"
#include "WindowActions.h"

namespace {

constexpr WORD kEditId = 300;
constexpr WORD kLabelId = 301;

fwtest::DialogTemplate ExchangeTemplate()
{
    fwtest::DialogTemplate tmpl(WS_POPUP | WS_CAPTION, 120, 60, L"Exchange");
    tmpl.Add(kEditId, fwtest::kEditClass, WS_BORDER | ES_AUTOHSCROLL, L"", 4, 4, 100, 14)
        .Add(kLabelId, fwtest::kStaticClass, SS_LEFT, L"Label", 4, 24, 100, 10);
    return tmpl;
}

// A static bound with DDX_Control; it notes what it sees while it is subclassed.
class CProbeStatic : public CStatic {
public:
    int m_nPreSubclassCalls = 0;
    bool m_bAttachedInPreSubclass = false;
    bool m_bProcedureReplacedInPreSubclass = false;
    int m_nPings = 0;

    static constexpr UINT WM_PING = WM_APP + 7;

protected:
    void PreSubclassWindow() override
    {
        ++m_nPreSubclassCalls;
        m_bAttachedInPreSubclass = m_hWnd != nullptr && CWnd::FromHandlePermanent(m_hWnd) == this;
        m_bProcedureReplacedInPreSubclass =
            reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC)) == &AfxWndProc;
        CStatic::PreSubclassWindow();
    }

    LRESULT OnPing(WPARAM, LPARAM)
    {
        ++m_nPings;
        return 0x0123;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeStatic, CStatic)
    ON_MESSAGE(WM_PING, &CProbeStatic::OnPing)
END_MESSAGE_MAP()

class CExchangeDialog : public fwtest::CTemplateDialog {
public:
    CString m_strText = L"initial";
    int m_nChanges = 0;
    CProbeStatic m_label;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialog::DoDataExchange(pDX);
        DDX_Text(pDX, kEditId, m_strText);
        DDX_Control(pDX, kLabelId, m_label);
    }
    void OnEditChange() { ++m_nChanges; }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CExchangeDialog, fwtest::CTemplateDialog)
    ON_EN_CHANGE(kEditId, &CExchangeDialog::OnEditChange)
END_MESSAGE_MAP()

TEST(DataExchangeTest, OwnExchangesDoNotReachTheChangeHandlerButTypingDoes)
{
    CExchangeDialog dlg;
    ASSERT_TRUE(dlg.Create(ExchangeTemplate()));
    HWND hEdit = dlg.Item(kEditId);

    // The first exchange, run by OnInitDialog, set the text.
    EXPECT_EQ(testsupport::WindowText(hEdit), L"initial");
    EXPECT_EQ(dlg.m_nChanges, 0);

    dlg.m_strText = L"set by the program";
    dlg.UpdateData(FALSE);
    EXPECT_EQ(testsupport::WindowText(hEdit), L"set by the program");
    EXPECT_EQ(dlg.m_nChanges, 0) << "the exchange's own EN_CHANGE reached the handler";

    testsupport::TypeText(hEdit, L"typed");
    EXPECT_GT(dlg.m_nChanges, 0) << "the user's typing must reach the handler";
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.m_strText, L"typed");

    // Outside an exchange the program's own text changes are notified too.
    int nBefore = dlg.m_nChanges;
    ::SetWindowTextW(hEdit, L"outside an exchange");
    EXPECT_EQ(dlg.m_nChanges, nBefore + 1);
}

TEST(DataExchangeTest, ControlBindingCallsPreSubclassWindowBeforeTheProcedureIsReplaced)
{
    CExchangeDialog dlg;
    ASSERT_TRUE(dlg.Create(ExchangeTemplate()));
    CProbeStatic& label = dlg.m_label;

    EXPECT_EQ(label.m_hWnd, dlg.Item(kLabelId));
    EXPECT_EQ(label.m_nPreSubclassCalls, 1);
    EXPECT_TRUE(label.m_bAttachedInPreSubclass) << "PreSubclassWindow runs with the object attached";
    EXPECT_FALSE(label.m_bProcedureReplacedInPreSubclass) << "PreSubclassWindow runs before the subclassing";

    // Subclassed: the control's messages now go through its message map,
    // and the control still works as a static.
    EXPECT_EQ(reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(label.m_hWnd, GWLP_WNDPROC)), &AfxWndProc);
    EXPECT_EQ(::SendMessageW(label.m_hWnd, CProbeStatic::WM_PING, 0, 0), 0x0123);
    EXPECT_EQ(label.m_nPings, 1);
    EXPECT_EQ(testsupport::WindowText(label.m_hWnd), L"Label");

    // Later exchanges leave the binding alone.
    dlg.UpdateData(FALSE);
    dlg.UpdateData(TRUE);
    EXPECT_EQ(label.m_nPreSubclassCalls, 1);
}

}  // namespace
