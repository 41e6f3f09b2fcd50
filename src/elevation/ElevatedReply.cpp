/*
 * Carries the result of an elevated run to the window of the copy that asked, and reads it there.
 * IsReplyTargetOf is the gate for both AskingUserSid and SendElevatedReply: the window must belong
 * to the named process, and that process must run the given program file. SendElevatedReply packs
 * the error code and the reason into one WM_COPYDATA block, and ReadElevatedReply unpacks the same
 * layout, so the two must change together.
 */
#include "elevation/ElevatedReply.h"

#include <sddl.h>

#include <vector>

#include "common/NoCase.h"

namespace {

// More than any reason text needs; a larger message is not ours.
constexpr DWORD kMaxReplyBytes = 64 * 1024;
// How long the asking copy may take to take the reply; a copy that hangs
// must not keep the elevated run alive.
constexpr UINT kReplyTimeoutMs = 10000;

// PROCESS_QUERY_LIMITED_INFORMATION (Vista and later), declared here for the
// older headers.
constexpr DWORD kQueryLimitedInformation = 0x1000;

CString ImageByQueryFullProcessImageName(HANDLE hProcess)
{
    using QueryFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
    // Looked up at run time because Windows before Vista lacks this function, and a static import
    // would keep the program from starting there.
    const auto pfn = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "QueryFullProcessImageNameW")));
    if (pfn == nullptr) return CString();
    std::vector<wchar_t> buffer(32768);
    // Goes in as the buffer's capacity and comes back as the path's length without the terminator.
    DWORD cch = static_cast<DWORD>(buffer.size());
    if (!pfn(hProcess, 0, buffer.data(), &cch)) return CString();
    return CString(buffer.data(), static_cast<int>(cch));
}

// Windows 2000 and XP: psapi's GetModuleFileNameEx, from the system folder.
CString ImageByModuleFileName(HANDLE hProcess)
{
    wchar_t szPath[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(szPath, MAX_PATH);
    // "\psapi.dll" is 10 characters and the terminator one more, hence 11. The full path keeps the
    // loader from searching other folders for the DLL.
    if (n == 0 || n + 11 > MAX_PATH) return CString();
    lstrcatW(szPath, L"\\psapi.dll");
    HMODULE hPsapi = ::LoadLibraryW(szPath);  // kept loaded for the process
    if (hPsapi == nullptr) return CString();
    using ModuleFileNameFn = DWORD(WINAPI*)(HANDLE, HMODULE, LPWSTR, DWORD);
    const auto pfn = reinterpret_cast<ModuleFileNameFn>(
        reinterpret_cast<void*>(::GetProcAddress(hPsapi, "GetModuleFileNameExW")));
    if (pfn == nullptr) return CString();
    std::vector<wchar_t> buffer(32768);
    const DWORD cch = pfn(hProcess, nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A length that fills the buffer may mean a cut-off path, which must not be compared as if it
    // were whole.
    if (cch == 0 || cch >= buffer.size()) return CString();
    return CString(buffer.data(), static_cast<int>(cch));
}

// The path with each part in its long form; the path itself when that
// cannot be learnt.
CString LongFormOf(const CString& strPath)
{
    std::vector<wchar_t> buffer(32768);
    const DWORD n = ::GetLongPathNameW(strPath, buffer.data(), static_cast<DWORD>(buffer.size()));
    // When the buffer is too small the call returns the size it needs, so a value at or above the
    // capacity is a failure as well as zero.
    if (n == 0 || n >= buffer.size()) return strPath;
    return CString(buffer.data(), static_cast<int>(n));
}

// One program file by name: the two paths alike, case aside, or alike once
// short (8.3) parts are spelt out.
bool IsSameProgram(const CString& strA, const CString& strB)
{
    // Long forms are asked for only when the plain comparison fails. "C:\PROGRA~1\A\a.exe" can
    // then match "C:\Program Files\A\a.exe".
    return EqualsNoCase(strA, strB) || EqualsNoCase(LongFormOf(strA), LongFormOf(strB));
}

}  // namespace

CString ProcessImagePath(DWORD dwProcessId)
{
    if (dwProcessId == 0) return CString();
    HANDLE hProcess = ::OpenProcess(kQueryLimitedInformation, FALSE, dwProcessId);
    if (hProcess != nullptr) {
        CHandle process(hProcess);
        const CString strImage = ImageByQueryFullProcessImageName(process);
        if (!strImage.IsEmpty()) return strImage;
    }
    // Second try with the older, broader rights, for systems that do not know the limited one or
    // when the first handle gave no path. PROCESS_VM_READ is there for the psapi function, which
    // reads the other process's memory.
    hProcess = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, dwProcessId);
    if (hProcess == nullptr) return CString();
    CHandle process(hProcess);
    const CString strImage = ImageByQueryFullProcessImageName(process);
    return strImage.IsEmpty() ? ImageByModuleFileName(process) : strImage;
}

bool IsReplyTargetOf(const ElevatedReplyTarget& target, const CString& strProgram)
{
    if (!target.IsSet() || strProgram.IsEmpty()) return false;
    const HWND hWnd = target.Window();
    if (!::IsWindow(hWnd)) return false;
    DWORD dwOwner = 0;
    if (::GetWindowThreadProcessId(hWnd, &dwOwner) == 0 || dwOwner != target.dwProcessId) return false;
    const CString strImage = ProcessImagePath(target.dwProcessId);
    // An image path that cannot be learnt counts as a mismatch, so a doubtful target is refused.
    return !strImage.IsEmpty() && IsSameProgram(strImage, strProgram);
}

CString AskingUserSid(const ElevatedReplyTarget& target, const CString& strProgram)
{
    if (!IsReplyTargetOf(target, strProgram)) return CString();
    HANDLE hProcess = ::OpenProcess(kQueryLimitedInformation, FALSE, target.dwProcessId);
    if (hProcess == nullptr) hProcess = ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, target.dwProcessId);
    if (hProcess == nullptr) return CString();
    CHandle process(hProcess);
    HANDLE hToken = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &hToken)) return CString();
    CHandle token(hToken);
    // The first call is meant to fail and only reports the size needed. The SID pointer in
    // TOKEN_USER points into the same buffer, so the buffer has to stay alive until the SID has
    // been converted to text.
    DWORD cbNeeded = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &cbNeeded);
    if (cbNeeded == 0) return CString();
    std::vector<BYTE> user(cbNeeded);
    if (!::GetTokenInformation(token, TokenUser, user.data(), cbNeeded, &cbNeeded)) return CString();
    LPWSTR pszSid = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &pszSid)) return CString();
    const CString strSid(pszSid);
    ::LocalFree(pszSid);
    return strSid;
}

BOOL SendElevatedReply(const ElevatedReplyTarget& target, const CString& strProgram, const ElevatedResult& result)
{
    if (!IsReplyTargetOf(target, strProgram)) return FALSE;

    const DWORD cchReason = static_cast<DWORD>(result.strReason.GetLength());
    // (65536 - 4) / 2 = 32766 characters. A longer reason is cut to that, which keeps the block
    // within the limit that ReadElevatedReply accepts.
    const DWORD cchMax = (kMaxReplyBytes - sizeof(DWORD)) / sizeof(wchar_t);
    const DWORD cchSent = cchReason < cchMax ? cchReason : cchMax;
    std::vector<BYTE> data(sizeof(DWORD) + cchSent * sizeof(wchar_t));
    memcpy(data.data(), &result.dwError, sizeof(DWORD));
    if (cchSent > 0) memcpy(data.data() + sizeof(DWORD), result.strReason.GetString(), cchSent * sizeof(wchar_t));

    // The receiver identifies the sender by this window's process.
    HWND hSender = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     ::GetModuleHandleW(nullptr), nullptr);
    if (hSender == nullptr) return FALSE;
    COPYDATASTRUCT copy = {};
    copy.dwData = kElevatedReplyTag;
    copy.cbData = static_cast<DWORD>(data.size());
    copy.lpData = data.data();
    DWORD_PTR dwTaken = 0;
    const LRESULT lSent =
        ::SendMessageTimeoutW(target.Window(), WM_COPYDATA, reinterpret_cast<WPARAM>(hSender),
                              reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG | SMTO_BLOCK, kReplyTimeoutMs,
                              &dwTaken);
    ::DestroyWindow(hSender);
    // The first value is zero when the send failed or timed out; the second is the receiver's own
    // answer, zero when its window did not handle the message.
    return lSent != 0 && dwTaken != 0;
}

BOOL ReadElevatedReply(WPARAM wParam, LPARAM lParam, ElevatedReply& reply)
{
    // Cleared first, so a refused message leaves an empty reply and not the contents of an earlier
    // one.
    reply = ElevatedReply();
    const auto* pCopy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (pCopy == nullptr || pCopy->dwData != kElevatedReplyTag) return FALSE;
    // The size must hold the code and then whole characters: 4 bytes mean an empty reason, 10
    // bytes three characters, and 7 bytes are refused. The lower bound is tested first because the
    // unsigned subtraction would otherwise wrap around.
    if (pCopy->cbData < sizeof(DWORD) || pCopy->cbData > kMaxReplyBytes ||
        (pCopy->cbData - sizeof(DWORD)) % sizeof(wchar_t) != 0 || pCopy->lpData == nullptr) {
        return FALSE;
    }
    DWORD dwSender = 0;
    if (wParam == 0 || ::GetWindowThreadProcessId(reinterpret_cast<HWND>(wParam), &dwSender) == 0) return FALSE;

    const BYTE* pData = static_cast<const BYTE*>(pCopy->lpData);
    memcpy(&reply.result.dwError, pData, sizeof(DWORD));
    const int cchReason = static_cast<int>((pCopy->cbData - sizeof(DWORD)) / sizeof(wchar_t));
    if (cchReason > 0) {
        // The characters carry no terminator, so the string is built with an explicit length.
        // Copying also matters because the sender's block is valid only while the message is being
        // handled.
        std::vector<wchar_t> reason(static_cast<size_t>(cchReason));
        memcpy(reason.data(), pData + sizeof(DWORD), static_cast<size_t>(cchReason) * sizeof(wchar_t));
        reply.result.strReason = CString(reason.data(), cchReason);
    }
    reply.dwSenderProcessId = dwSender;
    return TRUE;
}
