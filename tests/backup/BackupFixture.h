// A repository root and a backup folder in a temporary folder, repositories
// made and committed to with the Linux Subversion tools (quick to make), and
// the backup run with the real svnadmin.exe of this build.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup/BackupRun.h"

namespace backuptest {

class BackupFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A repository of the root with nRevisions commits (each adds a folder).
    void MakeRepository(const std::wstring& name, int nRevisions);
    // nCount more commits to the repository.
    void Commit(const std::wstring& name, int nCount);

    std::wstring RootPath(const std::wstring& name) const { return m_root + L"\\" + name; }
    std::wstring CopyPath(const std::wstring& name) const { return m_destination + L"\\" + name; }

    BackupJob Job() const;
    BackupRunResult Run(const BackupJob& job);
    BackupRunResult Run() { return Run(Job()); }

    // svnadmin verify of the whole folder with the real svnadmin.exe.
    bool Verifies(const std::wstring& repository, std::string* pOutput = nullptr);
    const RepositoryBackup* Find(const BackupRunResult& result, const std::wstring& name);

    std::wstring m_dir;
    std::wstring m_root;
    std::wstring m_destination;
    std::wstring m_log;
    int m_nCommit = 0;
};

// A UTC FILETIME as a number, nDays before now.
ULONGLONG DaysAgo(int nDays);

}  // namespace backuptest
