#include "backup/BackupRunLock.h"

namespace {

// Global: the scheduled run may run in another session than the tray.
constexpr wchar_t kLockName[] = L"Global\\Depotwarden backup run";

}  // namespace

CBackupRunLock::CBackupRunLock()
{
    m_mutex.Attach(::CreateMutexW(nullptr, FALSE, kLockName));
    if (!m_mutex) return;
    // A look, not a wait (no time-out): a run under way means this one does not start.
    const DWORD dwWait = ::WaitForSingleObject(m_mutex, 0);
    m_bHeld = dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED;
}

CBackupRunLock::~CBackupRunLock()
{
    if (m_bHeld) ::ReleaseMutex(m_mutex);
}
