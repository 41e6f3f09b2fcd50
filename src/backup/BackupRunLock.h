// One backup run at a time on the machine: a scheduled run and "Back up now"
// would otherwise copy into the same folders together.
#pragma once

#include <Afx.h>

class CBackupRunLock {
public:
    // Takes the lock without waiting; Held() tells whether it was free.
    CBackupRunLock();
    ~CBackupRunLock();
    CBackupRunLock(const CBackupRunLock&) = delete;
    CBackupRunLock& operator=(const CBackupRunLock&) = delete;

    bool Held() const { return m_bHeld; }

private:
    CHandle m_mutex;
    bool m_bHeld = false;
};
