/*
 * Puts text on the Windows clipboard and can clear it again after a delay. The copy is prepared in
 * global memory before the clipboard is opened, so other programs are shut out only briefly. The
 * delayed clearing compares clipboard sequence numbers, so ForgetClipboardTextLater belongs right
 * after a successful copy.
 */
#include "common/ClipboardText.h"

#include <SystemError.h>

#include <cstring>
#include <map>

namespace {

// Closes the clipboard when it goes out of scope.
class CClipboardOpen {
public:
    explicit CClipboardOpen(HWND hOwner) : m_bOpen(::OpenClipboard(hOwner) != FALSE) {}
    ~CClipboardOpen()
    {
        // Only a successful open is paired with a close.
        if (m_bOpen) ::CloseClipboard();
    }
    CClipboardOpen(const CClipboardOpen&) = delete;
    CClipboardOpen& operator=(const CClipboardOpen&) = delete;
    bool IsOpen() const { return m_bOpen; }

private:
    bool m_bOpen;
};

CString Problem(LPCWSTR pszFormat, DWORD dwError)
{
    CString strText;
    strText.Format(pszFormat, AfxFormatSystemError(dwError).GetString());
    return strText;
}

}  // namespace

BOOL CopyTextToClipboard(HWND hOwner, const CString& strText, CString& strProblem)
{
    strProblem.Empty();
    // The terminating null is counted: "abc" needs (3 + 1) * 2 = 8 bytes.
    const SIZE_T nBytes = (static_cast<SIZE_T>(strText.GetLength()) + 1) * sizeof(wchar_t);
    // SetClipboardData wants movable memory. Until it takes the block, each failure path has to
    // free it.
    HGLOBAL hText = ::GlobalAlloc(GMEM_MOVEABLE, nBytes);
    if (!hText) {
        strProblem = Problem(L"The text could not be copied (%ls).", ::GetLastError());
        return FALSE;
    }
    void* pText = ::GlobalLock(hText);
    if (!pText) {
        strProblem = Problem(L"The text could not be copied (%ls).", ::GetLastError());
        ::GlobalFree(hText);
        return FALSE;
    }
    std::memcpy(pText, strText.GetString(), nBytes);
    ::GlobalUnlock(hText);

    CClipboardOpen clipboard(hOwner);
    if (!clipboard.IsOpen()) {
        ::GlobalFree(hText);
        strProblem = L"The clipboard is in use by another program. Try again in a moment.";
        return FALSE;
    }
    // Emptying also makes hOwner the clipboard's owner, which must happen before data is set.
    if (!::EmptyClipboard()) {
        strProblem = Problem(L"The clipboard could not be emptied (%ls).", ::GetLastError());
        ::GlobalFree(hText);
        return FALSE;
    }
    // Once this succeeds, the memory belongs to the clipboard.
    if (!::SetClipboardData(CF_UNICODETEXT, hText)) {
        strProblem = Problem(L"The text could not be put on the clipboard (%ls).", ::GetLastError());
        ::GlobalFree(hText);
        return FALSE;
    }
    return TRUE;
}

namespace {

// Thread timers by id, with the clipboard's sequence number each waits for.
std::map<UINT_PTR, DWORD>& PendingForgets()
{
    // Without a lock, as thread timers run on the thread that set them; calls must stay on that
    // one thread.
    static std::map<UINT_PTR, DWORD> pending;
    return pending;
}

void CALLBACK OnForgetTimer(HWND, UINT, UINT_PTR nID, DWORD)
{
    ::KillTimer(nullptr, nID);
    auto& pending = PendingForgets();
    const auto it = pending.find(nID);
    if (it == pending.end()) return;
    const DWORD dwSequence = it->second;
    pending.erase(it);
    // The number changes with each change of the contents: noted as 40 and now 42, the text there
    // is someone else's and stays.
    if (::GetClipboardSequenceNumber() != dwSequence) return;  // copied over since
    CClipboardOpen clipboard(nullptr);
    if (clipboard.IsOpen()) ::EmptyClipboard();
}

}  // namespace

void ForgetClipboardTextLater(UINT nDelayMs)
{
    // With no window, Windows picks a new id, so several waiting timers do not replace one
    // another.
    const UINT_PTR nID = ::SetTimer(nullptr, 0, nDelayMs, OnForgetTimer);
    if (nID) PendingForgets()[nID] = ::GetClipboardSequenceNumber();
}
