// The main dialog run for real on a GUI thread of its own, with a clean
// registry, no "svnserve" service and no Run value before each test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "DialogAnswerer.h"
#include "FileSeams.h"
#include "GuiThread.h"
#include "StandardUser.h"
#include "TestElevationRunners.h"
#include "app/AdministrativeOperations.h"
#include "dialog/DepotwardenDlg.h"

namespace testsupport {

// The dialog with a marker for the end of its start-up sequence.
class TestDepotwardenDlg : public CDepotwardenDlg {
public:
    std::atomic<bool> m_bInitDone{false};
    BOOL m_nInitResult = 0;

    void SetOsVersion(DWORD dwMajor, DWORD dwMinor)
    {
        m_nOsMajor = dwMajor;
        m_nOsMinor = dwMinor;
    }
    // Takes the balloon away, so that the next one can be told from it.
    void ClearBalloon() { m_trayIcon.ShowBalloon(L"", L"", NIIF_NONE); }

protected:
    BOOL OnInitDialog() override
    {
        m_nInitResult = CDepotwardenDlg::OnInitDialog();
        m_bInitDone = true;
        return m_nInitResult;
    }
};

class MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Clears what a previous test may have left: settings, Run values, service.
    static void ResetMachineState();

    // Runs the dialog (its start-up sequence included) and waits until it is
    // in its modal loop with the posted start-up commands handled. Answers for
    // boxes shown during start-up must be queued before.
    void StartDialog();
    // The same up to the end of OnInitDialog, with the dialog shown; what
    // follows (the run mode, autostart) may still be on its way.
    void ShowDialog();
    // Ends the dialog as Exit from the tray menu does and waits for the GUI
    // thread; the dialog object has then been destroyed.
    void EndDialog();

    HWND Dlg() const { return m_hDlg; }
    HWND Item(int nID) const { return ::GetDlgItem(m_hDlg, nID); }
    // Clicks as a person does and waits until what the click began (a start
    // or stop on its way) has ended, and its boxes were answered.
    void Click(int nID);
    // Clicks and returns at once, while what the click began goes on.
    void ClickWithoutWaiting(int nID);
    // Waits until no start or stop is on its way; false when one still is.
    bool WaitUntilIdle(DWORD dwTimeoutMs = 60000);
    bool DialogBusy();
    void Type(int nID, const std::wstring& text);
    std::wstring Text(int nID) const;
    bool Enabled(int nID) const;
    bool Checked(int nID) const;
    bool Visible() const { return ::IsWindowVisible(m_hDlg) != FALSE; }

    // Runs fn on the dialog's thread (for reading members without races).
    void OnGui(const std::function<void(TestDepotwardenDlg&)>& fn);
    NOTIFYICONDATAW TrayRecord();
    BOOL TrayIconAdded();
    HWND TrayWindow();
    // Sends a shell callback to the tray icon's window (mouse message in lParam).
    void TrayNotify(UINT uMouseMessage, UINT uID = 129);

    DialogAnswerer& Answerer() { return m_gui.Answerer(); }
    void Expect(const Answer& answer) { Answerer().Queue(answer); }
    std::vector<ShownDialog> Shown() { return Answerer().Shown(); }

    // Settings as stored in the registry.
    static void StoreSetting(const wchar_t* pszName, const std::wstring& value);
    static void StoreSettingInt(const wchar_t* pszName, DWORD value);
    static bool StoredSetting(const wchar_t* pszName, std::wstring& value);
    static bool StoredSettingInt(const wchar_t* pszName, DWORD& value);

    GuiThread m_gui;
    TestDepotwardenDlg* m_pDlg = nullptr;
    HWND m_hDlg = nullptr;

    // Files read as an administrator's install (Wine gives every file to the
    // user who runs the tests), and the service account's grants kept.
    AdministratorInstalledFiles m_files;
    RecordingFileGrants m_grants;
    ScopedFileSeams m_fileSeams{m_files, m_grants};

    // Elevated runs happen in this program, on a thread of their own, with
    // the program's operations and the seams of the test: no prompt, no
    // second program (see StandardUser.h).
    CAdministrativeOperations m_administration;
    ElevatedSide m_elevatedSide{m_administration};
    InProcessElevationRunner m_elevation{m_elevatedSide};
    ScopedElevationRunner m_elevationInstalled{m_elevation};
};

// Checks one shown box: kind, text, caption, icon and owner.
void ExpectMessageBox(const ShownDialog& shown, const std::wstring& text, const std::wstring& caption,
                      UINT icon, HWND owner);

}  // namespace testsupport
