#include "RemoteText.h"

namespace testsupport {

std::wstring RemoteWindowText(HWND hWnd, DWORD dwTimeoutMs)
{
    if (hWnd == nullptr) return std::wstring();
    DWORD_PTR nLength = 0;
    if (!::SendMessageTimeoutW(hWnd, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, dwTimeoutMs, &nLength)) {
        return std::wstring();
    }
    std::wstring text(static_cast<size_t>(nLength) + 1, L'\0');
    DWORD_PTR nCopied = 0;
    if (!::SendMessageTimeoutW(hWnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), SMTO_NORMAL,
                               dwTimeoutMs, &nCopied)) {
        return std::wstring();
    }
    text.resize(static_cast<size_t>(nCopied) < text.size() ? static_cast<size_t>(nCopied) : text.size() - 1);
    return text;
}

}  // namespace testsupport
