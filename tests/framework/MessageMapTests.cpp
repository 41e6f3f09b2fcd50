// Message maps: which handler a window message, a command or a control
// notification reaches, through a derived class's map and its base's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestDialogs.h"

namespace {

constexpr WORD kButtonId = 200;
constexpr WORD kOtherButtonId = 201;
constexpr WORD kEditId = 202;
constexpr WORD kMenuCommandId = 32800;
constexpr UINT WM_OVERRIDDEN = WM_APP + 1;
constexpr UINT WM_INHERITED = WM_APP + 2;

UINT g_nRegisteredMessage = ::RegisterWindowMessageW(L"DepotwardenFrameworkTestMessage");

class CBaseMapDialog : public fwtest::CTemplateDialog {
public:
    std::vector<std::string> m_log;

protected:
    void OnButton() { m_log.push_back("base button"); }
    void OnOtherButton() { m_log.push_back("base other button"); }
    LRESULT OnOverridden(WPARAM, LPARAM)
    {
        m_log.push_back("base overridden");
        return 1;
    }
    LRESULT OnInherited(WPARAM wParam, LPARAM)
    {
        m_log.push_back("base inherited");
        return 100 + static_cast<LRESULT>(wParam);
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBaseMapDialog, fwtest::CTemplateDialog)
    ON_BN_CLICKED(kButtonId, &CBaseMapDialog::OnButton)
    ON_BN_CLICKED(kOtherButtonId, &CBaseMapDialog::OnOtherButton)
    ON_MESSAGE(WM_OVERRIDDEN, &CBaseMapDialog::OnOverridden)
    ON_MESSAGE(WM_INHERITED, &CBaseMapDialog::OnInherited)
END_MESSAGE_MAP()

class CDerivedMapDialog : public CBaseMapDialog {
protected:
    void OnDerivedButton() { m_log.push_back("derived button"); }
    LRESULT OnDerivedOverridden(WPARAM, LPARAM)
    {
        m_log.push_back("derived overridden");
        return 2;
    }
    void OnMenuCommand() { m_log.push_back("menu command"); }
    void OnEditChange() { m_log.push_back("edit change"); }
    void OnCancelClicked() { m_log.push_back("cancel"); }
    LRESULT OnRegistered(WPARAM, LPARAM)
    {
        m_log.push_back("registered");
        return 0x5EED;
    }

    DECLARE_MESSAGE_MAP()
};

// IDCANCEL also has CDialog's own entry, which this one replaces.
BEGIN_MESSAGE_MAP(CDerivedMapDialog, CBaseMapDialog)
    ON_BN_CLICKED(kButtonId, &CDerivedMapDialog::OnDerivedButton)
    ON_MESSAGE(WM_OVERRIDDEN, &CDerivedMapDialog::OnDerivedOverridden)
    ON_COMMAND(kMenuCommandId, &CDerivedMapDialog::OnMenuCommand)
    ON_EN_CHANGE(kEditId, &CDerivedMapDialog::OnEditChange)
    ON_BN_CLICKED(IDCANCEL, &CDerivedMapDialog::OnCancelClicked)
    ON_REGISTERED_MESSAGE(g_nRegisteredMessage, &CDerivedMapDialog::OnRegistered)
END_MESSAGE_MAP()

struct DispatchCase {
    const char* pszWhat;
    UINT nMessage;     // 0: WM_COMMAND with nId and nCode; kRegistered: the registered message
    WORD nId;
    WORD nCode;
    WORD nSourceId;    // the control that sends the notification; 0 for menus and accelerators
    WPARAM wParam;     // for window messages
    const char* pszHandler;  // null: no handler of the map runs
    LRESULT lExpected;       // the result of a window message
};

constexpr UINT kRegistered = 0xFFFFFFFF;

const DispatchCase kCases[] = {
    {"a derived entry replaces the base's", 0, kButtonId, BN_CLICKED, kButtonId, 0, "derived button", 0},
    {"a base entry is reached through the derived map", 0, kOtherButtonId, BN_CLICKED, kOtherButtonId, 0,
     "base other button", 0},
    {"another notification of the button", 0, kButtonId, BN_DBLCLK, kButtonId, 0, nullptr, 0},
    {"a menu command", 0, kMenuCommandId, 0, 0, 0, "menu command", 0},
    {"an accelerator (code 1 without a control)", 0, kMenuCommandId, 1, 0, 0, "menu command", 0},
    {"Esc's IDCANCEL, which comes without a control", 0, IDCANCEL, 0, 0, 0, "cancel", 0},
    {"the edit's change", 0, kEditId, EN_CHANGE, kEditId, 0, "edit change", 0},
    {"another notification of the edit", 0, kEditId, EN_UPDATE, kEditId, 0, nullptr, 0},
    {"the change code from a control without a change entry", 0, kButtonId, EN_CHANGE, kButtonId, 0, nullptr, 0},
    {"a derived message entry replaces the base's", WM_OVERRIDDEN, 0, 0, 0, 0, "derived overridden", 2},
    {"a base message entry gets its arguments and returns", WM_INHERITED, 0, 0, 0, 5, "base inherited", 105},
    {"a registered message", kRegistered, 0, 0, 0, 0, "registered", 0x5EED},
};

TEST(MessageMapTest, EachMessageReachesTheHandlerOfItsEntry)
{
    fwtest::DialogTemplate tmpl(WS_POPUP | WS_CAPTION, 120, 60, L"Message map");
    tmpl.Add(kButtonId, fwtest::kButtonClass, BS_PUSHBUTTON, L"Button", 4, 4, 40, 14)
        .Add(kOtherButtonId, fwtest::kButtonClass, BS_PUSHBUTTON, L"Other", 50, 4, 40, 14)
        .Add(kEditId, fwtest::kEditClass, WS_BORDER, L"", 4, 24, 80, 14);
    CDerivedMapDialog dlg;
    ASSERT_TRUE(dlg.Create(tmpl));

    for (const DispatchCase& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        dlg.m_log.clear();
        LRESULT lResult;
        if (c.nMessage == 0) {
            HWND hSource = c.nSourceId != 0 ? dlg.Item(c.nSourceId) : nullptr;
            lResult = dlg.SendMessage(WM_COMMAND, MAKEWPARAM(c.nId, c.nCode), reinterpret_cast<LPARAM>(hSource));
        } else {
            UINT nMessage = c.nMessage == kRegistered ? g_nRegisteredMessage : c.nMessage;
            lResult = dlg.SendMessage(nMessage, c.wParam, 0);
            EXPECT_EQ(lResult, c.lExpected);
        }
        std::vector<std::string> expected;
        if (c.pszHandler != nullptr) expected.push_back(c.pszHandler);
        EXPECT_EQ(dlg.m_log, expected);
    }
}

}  // namespace
