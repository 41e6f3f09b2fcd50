// What the start-up, autostart and repository-root tests share: a stand-in
// svnserve.exe and a repository root of their own, the settings that point
// the dialog at them, the "svnserve" service made on the stand-in, and
// checks of what the dialog shows.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "MainDialogFixture.h"
#include "Registry.h"
#include "Services.h"
#include "StandinServer.h"
#include "WindowActions.h"
#include "dialog/Messages.h"
#include "resource.h"
#include "server/ServerCommandLine.h"
#include "settings/AutostartCommandLine.h"
#include "settings/RunKey.h"
#include "settings/Settings.h"

namespace testsupport {

class StartupTest : public MainDialogTest {
protected:
    enum class Layout { Running, Stopped, AllEnabled };

    void SetUp() override
    {
        MainDialogTest::SetUp();
        m_nPort = NextTestPort();
        m_strPort = std::to_wstring(m_nPort);
    }

    void TearDown() override
    {
        MainDialogTest::TearDown();
        SetRunKeyRoots(nullptr, nullptr);
        if (m_hNoRightsRoot != nullptr) {
            ::RegCloseKey(m_hNoRightsRoot);
            m_hNoRightsRoot = nullptr;
            DeleteRegTree(HKEY_CURRENT_USER, NoRightsRootPath());
        }
    }

    // The root, the port and the stand-in as the stored settings.
    void StoreServerSettings()
    {
        StoreSetting(settings::kRepositoryPath, m_root.Path());
        StoreSetting(settings::kListenPort, m_strPort);
        StoreSetting(settings::kServerPath, m_standin.ExePath());
    }

    // The service as the program makes it, running the stand-in.
    bool MakeService(DWORD dwStartType, bool bStart)
    {
        CString binaryPath = BuildServiceCommandLine(m_standin.ExePath().c_str(), m_root.Path().c_str(),
                                                     m_strPort.c_str());
        if (!CreateTestService(binaryPath.Str(), dwStartType)) return false;
        if (!bStart) return true;
        return StartTestService() && WaitForServiceState(SERVICE_RUNNING, 30000);
    }

    // The machine-wide Run key becomes one where the user may not write:
    // a key without the Run subkey, which the program never creates.
    void SimulateNoAdministrativeRights()
    {
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, NoRightsRootPath().c_str(), 0, nullptr,
                                                   REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                                   &m_hNoRightsRoot, nullptr));
        SetRunKeyRoots(m_hNoRightsRoot, nullptr);
    }
    static std::wstring NoRightsRootPath()
    {
        return L"Software\\DepotwardenTests\\NoRights-" + std::to_wstring(::GetCurrentProcessId());
    }
    bool NoRightsRootHasRunKey() const { return RegKeyExists(HKEY_CURRENT_USER, NoRightsRootPath() + L"\\" + kRunSubKey); }

    // The text the program registers for log-on: its own file, quoted.
    static std::wstring AutostartCommandLine() { return ProgramAutostartCommandLine().Str(); }

    static bool MachineRunValue(std::wstring& text) { return ReadRegString(HKEY_LOCAL_MACHINE, kRunSubKey, kRunValueName, text); }
    static bool UserRunValue(std::wstring& text) { return ReadRegString(HKEY_CURRENT_USER, kRunSubKey, kRunValueName, text); }
    static void PutMachineRunValue(const std::wstring& text) { WriteRegString(HKEY_LOCAL_MACHINE, kRunSubKey, kRunValueName, text); }
    static void PutUserRunValue(const std::wstring& text) { WriteRegString(HKEY_CURRENT_USER, kRunSubKey, kRunValueName, text); }

    // A string setting stored exactly as REG_SZ with its NUL.
    static void ExpectStoredText(const wchar_t* pszName, const std::wstring& text)
    {
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
        ASSERT_TRUE(ReadRegRaw(HKEY_CURRENT_USER, SettingsKeyPath(), pszName, type, data)) << "no setting";
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
        const BYTE* p = reinterpret_cast<const BYTE*>(text.c_str());
        EXPECT_EQ(std::vector<BYTE>(p, p + (text.size() + 1) * sizeof(wchar_t)), data);
    }
    static DWORD StoredAutorun()
    {
        DWORD value = 0xDEADBEEF;
        StoredSettingInt(settings::kAutorun, value);
        return value;
    }

    // The shared handle of an icon at the tray's size.
    static HICON ResourceIcon(UINT nID) { return AfxGetApp()->LoadSmallIcon(nID); }

    // The tray icon's tip and picture (nIconId 0: no picture).
    void ExpectTray(const std::wstring& tip, UINT nIconId)
    {
        ASSERT_TRUE(TrayIconAdded());
        NOTIFYICONDATAW nid = TrayRecord();
        EXPECT_EQ(tip, std::wstring(nid.szTip));
        EXPECT_EQ(nIconId == 0 ? nullptr : ResourceIcon(nIconId), nid.hIcon) << "icon " << nIconId;
    }
    void ExpectNormalRunningTray() { ExpectTray(L"SVNSERVE is Running, Repository : " + m_root.Path(), IDI_RUNNING_HICOLOR); }
    void ExpectNormalStoppedTray() { ExpectTray(L"SVNSERVE is Stopped", IDI_STOPPED_HICOLOR); }
    void ExpectServiceRunningTray()
    {
        ExpectTray(L"SVNSERVE service is Running, Repository : " + m_root.Path(), IDI_RUNNING_HICOLOR);
    }
    void ExpectServiceStoppedTray() { ExpectTray(L"SVNSERVE service is Stopped", IDI_STOPPED_HICOLOR); }

    void ExpectLayout(Layout layout)
    {
        const bool running = layout == Layout::Running;
        const bool all = layout == Layout::AllEnabled;
        EXPECT_EQ(!running, Enabled(IDC_START)) << "Start";
        EXPECT_EQ(running || all, Enabled(IDC_STOP)) << "Stop";
        for (int nID : {IDC_REPOSITORY, IDC_BROWSE, IDC_PORT, IDC_MODE_NORMAL, IDC_MODE_SERVICE}) {
            EXPECT_EQ(!running, Enabled(nID)) << "control " << nID;
        }
        for (int nID : {IDC_AUTORUN, IDC_EXIT, IDC_HIDE, IDC_HOMEPAGE}) {
            EXPECT_TRUE(Enabled(nID)) << "control " << nID;
        }
    }

    // The run-mode buttons, the flag and the check box's caption of a run mode.
    void ExpectRunMode(bool bService)
    {
        EXPECT_EQ(bService, Checked(IDC_MODE_SERVICE));
        EXPECT_EQ(!bService, Checked(IDC_MODE_NORMAL));
        BOOL bFlag = !bService;
        OnGui([&](TestDepotwardenDlg& dlg) { bFlag = dlg.IsServiceMode(); });
        EXPECT_EQ(bService, bFlag != FALSE);
        EXPECT_EQ(std::wstring(bService ? msg::kAutorunService : msg::kAutorunProgram), Text(IDC_AUTORUN));
    }

    // Open, the first item, is the tray menu's default.
    void ExpectTrayDefaultIsOpen()
    {
        UINT uItem = 99;
        BOOL bByPos = FALSE;
        OnGui([&](TestDepotwardenDlg& dlg) {
            uItem = dlg.TrayIcon().DefaultMenuItem();
            bByPos = dlg.TrayIcon().DefaultByPosition();
        });
        EXPECT_EQ(0u, uItem);
        EXPECT_TRUE(bByPos);
    }

    StandinServer m_standin;
    RepositoryRoot m_root;
    unsigned m_nPort = 0;
    std::wstring m_strPort;
    HKEY m_hNoRightsRoot = nullptr;
};

}  // namespace testsupport
