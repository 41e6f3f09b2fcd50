#include "MainDialogFixture.h"

#include "FailingServiceManager.h"
#include "Registry.h"
#include "Services.h"
#include "WindowActions.h"
#include "resource.h"
#include "service/FirewallAdministration.h"
#include "settings/RunKey.h"

namespace testsupport {

void MainDialogTest::ResetMachineState()
{
    RemoveTestService();
    DeleteRegTree(HKEY_CURRENT_USER, SettingsKeyPath());
    DeleteRegTree(HKEY_CURRENT_USER, BackupKeyPath());
    DeleteRegValue(HKEY_LOCAL_MACHINE, kRunSubKey, kRunValueName);
    DeleteRegValue(HKEY_CURRENT_USER, kRunSubKey, kRunValueName);
}

void MainDialogTest::SetUp()
{
    ResetMachineState();
    // The boxes of an elevated run (its warnings) are answered from the
    // same script as the dialog's.
    m_elevation.SetThreadHook([this](bool bBegins) {
        if (bBegins) {
            m_gui.Answerer().InstallOnThisThreadToo();
        } else {
            m_gui.Answerer().UninstallFromThisThread();
        }
    });
}

void MainDialogTest::TearDown()
{
    if (m_gui.Running()) EndDialog();
    SetServiceManagerSwitcher(nullptr);
    SetServerBesideProgram(CString());
    ResetMachineState();
}

void MainDialogTest::StartDialog()
{
    ShowDialog();
    if (HasFatalFailure()) return;
    // The run mode is taken once the dialog is shown, and a start of
    // autostart goes on after that.
    EXPECT_TRUE(WaitUntilIdle()) << "the start-up's run mode or server start did not end";
}

void MainDialogTest::ShowDialog()
{
    m_gui.Start([this] {
        TestDepotwardenDlg dlg;
        AfxGetApp()->m_pMainWnd = &dlg;
        m_pDlg = &dlg;
        dlg.DoModal();
        m_pDlg = nullptr;
        AfxGetApp()->m_pMainWnd = nullptr;
    });
    // Managers installed from now on are switched on the dialog's thread.
    SetServiceManagerSwitcher([this](const std::function<void()>& fnSwitch) {
        bool bDone = false;
        if (m_gui.Running()) {
            m_gui.Invoke([&] {
                fnSwitch();
                bDone = true;
            });
        }
        if (!bDone) fnSwitch();  // the dialog's thread has ended
    });
    ASSERT_TRUE(WaitUntil([this] { return m_pDlg != nullptr && m_pDlg->m_bInitDone; }, 60000))
        << "the dialog's start-up did not finish";
    m_hDlg = m_pDlg->m_hWnd;
    m_gui.Flush();
}

void MainDialogTest::EndDialog()
{
    if (!m_gui.Running()) return;
    ::SendMessageW(m_hDlg, WM_COMMAND, ID_TRAY_EXIT, 0);
    EXPECT_TRUE(m_gui.Join(30000)) << "the dialog did not end";
}

void MainDialogTest::Click(int nID)
{
    testsupport::Click(Item(nID));
    m_gui.Flush();
    EXPECT_TRUE(WaitUntilIdle()) << "the operation of the click on " << nID << " did not end";
}

void MainDialogTest::ClickWithoutWaiting(int nID)
{
    ::PostMessageW(m_hDlg, WM_COMMAND, MAKEWPARAM(nID, BN_CLICKED), reinterpret_cast<LPARAM>(Item(nID)));
}

bool MainDialogTest::DialogBusy()
{
    bool bBusy = false;
    OnGui([&](TestDepotwardenDlg& dlg) { bBusy = dlg.IsBusy(); });
    return bBusy;
}

bool MainDialogTest::WaitUntilIdle(DWORD dwTimeoutMs)
{
    const bool bIdle = WaitUntil([this] { return !m_gui.Running() || !DialogBusy(); }, dwTimeoutMs);
    m_gui.Flush();
    return bIdle;
}

void MainDialogTest::Type(int nID, const std::wstring& text)
{
    TypeText(Item(nID), text);
    m_gui.Flush();
}

std::wstring MainDialogTest::Text(int nID) const
{
    return WindowText(Item(nID));
}

bool MainDialogTest::Enabled(int nID) const
{
    return IsEnabled(Item(nID));
}

bool MainDialogTest::Checked(int nID) const
{
    return IsChecked(Item(nID));
}

void MainDialogTest::OnGui(const std::function<void(TestDepotwardenDlg&)>& fn)
{
    m_gui.Invoke([&] {
        if (m_pDlg != nullptr) fn(*m_pDlg);
    });
}

NOTIFYICONDATAW MainDialogTest::TrayRecord()
{
    NOTIFYICONDATAW nid = {};
    OnGui([&](TestDepotwardenDlg& dlg) { nid = dlg.TrayIcon().IconData(); });
    return nid;
}

BOOL MainDialogTest::TrayIconAdded()
{
    BOOL bAdded = FALSE;
    OnGui([&](TestDepotwardenDlg& dlg) { bAdded = dlg.TrayIcon().IsIconAdded(); });
    return bAdded;
}

HWND MainDialogTest::TrayWindow()
{
    HWND hWnd = nullptr;
    OnGui([&](TestDepotwardenDlg& dlg) { hWnd = dlg.TrayIcon().m_hWnd; });
    return hWnd;
}

void MainDialogTest::TrayNotify(UINT uMouseMessage, UINT uID)
{
    ::SendMessageW(TrayWindow(), WM_TRAYNOTIFY, uID, uMouseMessage);
    m_gui.Flush();
}

void MainDialogTest::StoreSetting(const wchar_t* pszName, const std::wstring& value)
{
    WriteRegString(HKEY_CURRENT_USER, SettingsKeyPath(), pszName, value);
}

void MainDialogTest::StoreSettingInt(const wchar_t* pszName, DWORD value)
{
    WriteRegDword(HKEY_CURRENT_USER, SettingsKeyPath(), pszName, value);
}

bool MainDialogTest::StoredSetting(const wchar_t* pszName, std::wstring& value)
{
    return ReadRegString(HKEY_CURRENT_USER, SettingsKeyPath(), pszName, value);
}

bool MainDialogTest::StoredSettingInt(const wchar_t* pszName, DWORD& value)
{
    return ReadRegDword(HKEY_CURRENT_USER, SettingsKeyPath(), pszName, value);
}

void ExpectMessageBox(const ShownDialog& shown, const std::wstring& text, const std::wstring& caption,
                      UINT icon, HWND owner)
{
    EXPECT_EQ(static_cast<int>(shown.kind), static_cast<int>(ShownKind::MessageBox)) << Describe(shown).c_str();
    EXPECT_EQ(shown.text, text);
    EXPECT_EQ(shown.caption, caption);
    EXPECT_EQ(shown.icon, icon) << "for " << Describe(shown).c_str();
    EXPECT_EQ(shown.owner, owner) << "for " << Describe(shown).c_str();
    ASSERT_EQ(shown.buttons.size(), 1u) << Describe(shown).c_str();
}

}  // namespace testsupport
