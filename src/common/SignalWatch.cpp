#include "common/SignalWatch.h"

namespace {

LONG g_nCookieCounter = 0;

}  // namespace

VOID CALLBACK CSignalWatch::OnSignaled(PVOID pContext, BOOLEAN)
{
    const auto* pTarget = static_cast<const Target*>(pContext);
    ::PostMessageW(pTarget->hWnd, pTarget->nMsg, pTarget->cookie, 0);
}

BOOL CSignalWatch::Start(HANDLE h, HWND hWnd, UINT nMsg)
{
    Stop();
    WPARAM cookie = static_cast<WPARAM>(static_cast<DWORD>(::InterlockedIncrement(&g_nCookieCounter)));
    if (cookie == 0) cookie = static_cast<WPARAM>(static_cast<DWORD>(::InterlockedIncrement(&g_nCookieCounter)));
    m_target.hWnd = hWnd;
    m_target.nMsg = nMsg;
    m_target.cookie = cookie;
    HANDLE hWait = nullptr;
    if (!::RegisterWaitForSingleObject(&hWait, h, OnSignaled, &m_target, INFINITE, WT_EXECUTEONLYONCE)) return FALSE;
    m_hWait = hWait;
    return TRUE;
}

void CSignalWatch::Stop()
{
    if (m_hWait == nullptr) return;
    // INVALID_HANDLE_VALUE: returns once a running callback has finished.
    ::UnregisterWaitEx(m_hWait, INVALID_HANDLE_VALUE);
    m_hWait = nullptr;
}
