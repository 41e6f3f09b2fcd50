// CRestorePickDlg: which repository to put back from the backup folder. Lists
// the copies it holds with their last revision; OK (or a double click) takes
// the selected one.
#pragma once

#include <Afx.h>

#include <vector>

#include "restore/BackupRestore.h"

class CRestorePickDlg : public CDialog {
public:
    CRestorePickDlg(const std::vector<BackupCopy>& copies, CWnd* pParent);

    // The copy picked, after IDOK.
    const BackupCopy& Picked() const { return m_picked; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnSelectionChange();
    void OnDoubleClick();

    DECLARE_MESSAGE_MAP()

private:
    std::vector<BackupCopy> m_copies;
    BackupCopy m_picked;
};
