// The tray's part in the backups: the menu's line about the last run, and
// the balloon that a failed run gets once, the next time the tray starts.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "MainDialogFixture.h"
#include "Registry.h"
#include "backup/BackupRecord.h"
#include "backup/BackupSummary.h"
#include "dialog/Messages.h"
#include "resource.h"

using namespace testsupport;

namespace {

ULONGLONG Now()
{
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    return FileTimeNumber(ft);
}

// A run that failed for one of two repositories, recorded as a run does.
void RecordFailedRun()
{
    BackupRunResult result;
    RepositoryBackup good;
    good.strName = L"good";
    good.outcome = BackupOutcome::Succeeded;
    good.bChecked = true;
    RepositoryBackup bad;
    bad.strName = L"bad";
    bad.strError = L"The check found revision 2 damaged.";
    result.repositories = {good, bad};
    CRegKey section;
    ASSERT_EQ(section.Create(HKEY_CURRENT_USER, BackupKeyPath().c_str(), KEY_READ | KEY_WRITE), ERROR_SUCCESS);
    ASSERT_TRUE(SaveBackupRecord(section, result, Now()));
}

// The text of the tray menu's item, read from the menu while it shows.
std::wstring ShownMenuItem(UINT nId)
{
    HWND hMenuWnd = nullptr;
    WaitUntil([&] { return (hMenuWnd = ::FindWindowW(L"#32768", nullptr)) != nullptr; }, 10000);
    if (hMenuWnd == nullptr) return L"(no menu)";
    HMENU hMenu = reinterpret_cast<HMENU>(::SendMessageW(hMenuWnd, MN_GETHMENU, 0, 0));
    wchar_t szText[256] = {};
    ::GetMenuStringW(hMenu, nId, szText, 256, MF_BYCOMMAND);
    const UINT uState = ::GetMenuState(hMenu, nId, MF_BYCOMMAND);
    ::PostMessageW(hMenuWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    ::PostMessageW(hMenuWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    return std::wstring(szText) + ((uState & MF_GRAYED) ? L" [grayed]" : L"");
}

}  // namespace

class BackupTrayTest : public MainDialogTest {};

TEST_F(BackupTrayTest, AFailedRunIsToldOnceAndItsLineIsAWarning)
{
    RecordFailedRun();
    StartDialog();
    ASSERT_TRUE(WaitUntil([&] { return TrayIconAdded() != FALSE; }, 10000));
    CRegKey section;
    ASSERT_EQ(section.Open(HKEY_CURRENT_USER, BackupKeyPath().c_str(), KEY_READ), ERROR_SUCCESS);
    const BackupSummary summary = SummarizeBackup(LoadBackupRecord(section), Now(), false);
    ASSERT_TRUE(summary.bWarning);
    NOTIFYICONDATAW nid = TrayRecord();
    EXPECT_EQ(std::wstring(nid.szInfoTitle), msg::kBackupBalloonTitle);
    EXPECT_EQ(std::wstring(nid.szInfo), summary.strBalloon.Str());
    EXPECT_EQ(nid.dwInfoFlags, static_cast<DWORD>(NIIF_WARNING));
    EXPECT_NE(std::wstring(nid.szInfo).find(L"bad: The check found revision 2 damaged."), std::wstring::npos);
    DWORD dwReported = 0;
    EXPECT_TRUE(ReadRegDword(HKEY_CURRENT_USER, BackupKeyPath() + L"\\Last run", L"Reported", dwReported));
    EXPECT_EQ(dwReported, 1u);

    // The menu's line, as the menu shows it.
    // Posted: the menu runs its own loop on the GUI thread until it closes.
    ::PostMessageW(TrayWindow(), WM_TRAYNOTIFY, 129, WM_RBUTTONUP);
    EXPECT_EQ(ShownMenuItem(ID_TRAY_LASTBACKUP), summary.strLine.Str() + L" [grayed]");
    EndDialog();

    // Told once: the next start shows no balloon about it.
    StartDialog();
    ASSERT_TRUE(WaitUntil([&] { return TrayIconAdded() != FALSE; }, 10000));
    nid = TrayRecord();
    EXPECT_NE(std::wstring(nid.szInfoTitle), msg::kBackupBalloonTitle);
}
