// The "Backups" dialog on a GUI thread of its own, with a recording Task
// Scheduler (Wine's keeps no trigger, principal or command), a repository
// root and a backup folder in a temporary folder, and the helpers that drive
// the dialog with window messages as a person would.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GuiThread.h"
#include "backupsdialog/BackupsDlg.h"
#include "schedule/BackupTask.h"

namespace backupsdialogtest {

class CRecordingScheduler : public IBackupTaskScheduler {
public:
    HRESULT Register(const BackupTaskDefinition& task) override;
    HRESULT Read(BackupTaskDefinition& task) override;
    HRESULT Remove() override;

    BackupTaskDefinition m_task;
    bool m_bRegistered = false;
    int m_nRegistrations = 0;
    int m_nRemovals = 0;
};

// A repository of nRevisions revisions, loaded from a generated dump with
// the Linux svnadmin (quicker than as many commits).
bool MakeRepository(const std::wstring& path, int nRevisions, std::string& output);

class BackupsDialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the dialog on the GUI thread; before and after (when set) run
    // there around it, for what must live on that thread with the dialog.
    // bServiceMode: the dialog as the Service run mode opens it.
    void Open(bool bServiceMode = false);
    void CloseIfOpen();
    // Ends with the button and waits for the dialog's end.
    void Press(int nId);

    HWND Item(int nId) const { return ::GetDlgItem(m_hDlg, nId); }
    std::wstring Text(int nId) const;
    void Type(int nId, const std::wstring& text);
    std::vector<std::wstring> ResultLines() const;

    std::wstring m_dir, m_root, m_destination;
    CRecordingScheduler m_scheduler;
    IServerControl* m_pServer = nullptr;  // who stops and starts the server for a restore
    std::function<void()> m_before, m_after;
    std::unique_ptr<testsupport::GuiThread> m_gui;
    std::atomic<HWND> m_hDlg{nullptr};
};

}  // namespace backupsdialogtest
