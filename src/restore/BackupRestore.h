// Putting a repository back from its copy: the repository in the root is
// moved aside (never deleted) to <name>.damaged-YYYYMMDD-HHMMSS, the copy is
// brought in with svnadmin hotcopy (a consistent copy, as the backup made
// it), and svnadmin verify checks it. The server must not serve the
// repository meanwhile: the caller stops it first and starts it afterwards.
// Knows no window; blocks its thread.
#pragma once

#include <Afx.h>

#include <vector>

#include "backup/BackupProgress.h"

struct RestoreJob {
    CString strRoot;         // the repository root
    CString strDestination;  // the backup folder that holds the copy
    CString strName;         // the repository's folder name
    CString strAdmin;        // svnadmin.exe
    // Where the repository in the root goes; empty: RestoreAsideName now.
    CString strAside;
};

struct RestoreResult {
    bool bRestored = false;
    CString strMovedAside;   // where the repository that was there went; empty when there was none
    long nYoungest = -1;     // the restored repository's youngest revision
    CString strError;        // a sentence for people when it failed
};

// A failure before the move leaves the root as it was; one after it leaves
// the moved repository where strMovedAside says and no half copy in the root.
RestoreResult RestoreRepository(const RestoreJob& job, IBackupProgress& progress);

// <root>\<name>.damaged-YYYYMMDD-HHMMSS of this moment: where a restore moves
// the repository it replaces.
CString RestoreAsideName(const CString& strRoot, const CString& strName);

// A copy in the backup folder that a restore can bring back.
struct BackupCopy {
    CString strName;     // its folder's name, as the repository's in the root
    long nYoungest = -1; // its youngest revision
};
// The copies in the backup folder, by name; the folder of copies in the
// making, links and folders that are no repository are left out.
std::vector<BackupCopy> ListBackupCopies(const CString& strDestination);
