#include "WindowActions.h"

#include <gtest/gtest.h>

namespace testsupport {

void Click(HWND hButton)
{
    ASSERT_NE(hButton, nullptr);
    ASSERT_TRUE(::IsWindowVisible(hButton)) << "clicking a hidden control";
    ASSERT_TRUE(::IsWindowEnabled(hButton)) << "clicking a disabled control";
    ::SendMessageW(hButton, BM_CLICK, 0, 0);
}

void TypeText(HWND hEdit, const std::wstring& text)
{
    ::SendMessageW(hEdit, EM_SETSEL, 0, -1);
    if (text.empty()) {
        ::SendMessageW(hEdit, WM_CHAR, VK_BACK, 0);
        return;
    }
    for (wchar_t ch : text) ::SendMessageW(hEdit, WM_CHAR, ch, 1);
}

void TypeMore(HWND hEdit, const std::wstring& text)
{
    int n = ::GetWindowTextLengthW(hEdit);
    ::SendMessageW(hEdit, EM_SETSEL, n, n);
    for (wchar_t ch : text) ::SendMessageW(hEdit, WM_CHAR, ch, 1);
}

void Backspace(HWND hEdit, int nCount)
{
    int n = ::GetWindowTextLengthW(hEdit);
    ::SendMessageW(hEdit, EM_SETSEL, n, n);
    for (int i = 0; i < nCount; ++i) ::SendMessageW(hEdit, WM_CHAR, VK_BACK, 1);
}

void PasteText(HWND hEdit, const std::wstring& text)
{
    ASSERT_TRUE(::OpenClipboard(nullptr));
    ::EmptyClipboard();
    size_t cb = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL hMem = ::GlobalAlloc(GMEM_MOVEABLE, cb);
    memcpy(::GlobalLock(hMem), text.c_str(), cb);
    ::GlobalUnlock(hMem);
    ::SetClipboardData(CF_UNICODETEXT, hMem);
    ::CloseClipboard();
    ::SendMessageW(hEdit, EM_SETSEL, 0, -1);
    ::SendMessageW(hEdit, WM_PASTE, 0, 0);
}

void PressKey(HWND hWnd, UINT vk)
{
    ::PostMessageW(hWnd, WM_KEYDOWN, vk, 1);
    ::PostMessageW(hWnd, WM_KEYUP, vk, 0xC0000001);
}

std::wstring WindowText(HWND hWnd)
{
    int n = ::GetWindowTextLengthW(hWnd);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    ::GetWindowTextW(hWnd, &text[0], n + 1);
    text.resize(wcslen(text.c_str()));
    return text;
}

std::wstring ClassName(HWND hWnd)
{
    wchar_t name[128] = {};
    ::GetClassNameW(hWnd, name, 128);
    return name;
}

bool IsEnabled(HWND hWnd)
{
    return ::IsWindowEnabled(hWnd) != FALSE;
}

bool IsChecked(HWND hButton)
{
    return ::SendMessageW(hButton, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

namespace {
struct EnumContext {
    DWORD dwProcessId;
    const wchar_t* pszClass;
    std::vector<HWND> found;
};

BOOL CALLBACK EnumTopLevel(HWND hWnd, LPARAM lParam)
{
    auto* ctx = reinterpret_cast<EnumContext*>(lParam);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hWnd, &pid);
    if (pid == ctx->dwProcessId && (ctx->pszClass == nullptr || ClassName(hWnd) == ctx->pszClass)) {
        ctx->found.push_back(hWnd);
    }
    return TRUE;
}
}  // namespace

std::vector<HWND> TopLevelWindowsOf(DWORD dwProcessId, const wchar_t* pszClass)
{
    EnumContext ctx{dwProcessId, pszClass, {}};
    ::EnumWindows(&EnumTopLevel, reinterpret_cast<LPARAM>(&ctx));
    return ctx.found;
}

}  // namespace testsupport
