#include "ScreenIcon.h"

#include <vector>

#include "DibPicture.h"

namespace testsupport {

namespace {

// The system icons a message box shows, with their MB_ICON flags.
struct Known {
    LPCWSTR id;
    UINT kind;
};
const Known kKnownIcons[] = {{IDI_EXCLAMATION, MB_ICONEXCLAMATION},
                             {IDI_HAND, MB_ICONHAND},
                             {IDI_QUESTION, MB_ICONQUESTION},
                             {IDI_ASTERISK, MB_ICONASTERISK}};

std::vector<DWORD> ScreenPixels(int x, int y, int w, int h)
{
    DibPicture picture(w, h);
    if (!picture.Ok()) return {};
    HDC hScreen = ::GetDC(nullptr);
    ::BitBlt(picture.DC(), 0, 0, w, h, hScreen, x, y, SRCCOPY);
    ::ReleaseDC(nullptr, hScreen);
    return picture.Pixels();
}

std::vector<DWORD> IconPixels(HICON hIcon, int w, int h, COLORREF crBackground)
{
    DibPicture picture(w, h);
    if (!picture.Ok()) return {};
    RECT rc = {0, 0, w, h};
    HBRUSH hBrush = ::CreateSolidBrush(crBackground);
    ::FillRect(picture.DC(), &rc, hBrush);
    ::DeleteObject(hBrush);
    ::DrawIconEx(picture.DC(), 0, 0, hIcon, w, h, 0, nullptr, DI_NORMAL);
    return picture.Pixels();
}

// True when every opaque pixel of the icon (one that looks the same on black
// and on white) appears on the screen as drawn here.
bool ShowsIcon(const std::vector<DWORD>& screen, LPCWSTR pszIcon, int w, int h)
{
    HICON hIcon = ::LoadIconW(nullptr, pszIcon);
    if (hIcon == nullptr) return false;
    std::vector<DWORD> onBlack = IconPixels(hIcon, w, h, RGB(0, 0, 0));
    std::vector<DWORD> onWhite = IconPixels(hIcon, w, h, RGB(255, 255, 255));
    if (onBlack.size() != screen.size() || onWhite.size() != screen.size()) return false;
    size_t nOpaque = 0;
    for (size_t i = 0; i < screen.size(); ++i) {
        if (onBlack[i] != onWhite[i]) continue;
        ++nOpaque;
        if (screen[i] != onBlack[i]) return false;
    }
    return nOpaque > 0;
}

}  // namespace

UINT IdentifyShownIcon(HWND hIconStatic, DWORD dwTimeoutMs)
{
    if (hIconStatic == nullptr) return 0;
    DWORD dwOwner = 0;
    ::GetWindowThreadProcessId(hIconStatic, &dwOwner);
    if (dwOwner == ::GetCurrentProcessId()) {
        HICON hIcon = reinterpret_cast<HICON>(::SendMessageW(hIconStatic, STM_GETICON, 0, 0));
        if (hIcon == nullptr) return 0;
        for (const Known& k : kKnownIcons) {
            if (::LoadIconW(nullptr, k.id) == hIcon) return k.kind;
        }
        return 0xFFFFFFFF;
    }

    if (!::IsWindowVisible(hIconStatic)) return 0;
    if (::SendMessageW(hIconStatic, STM_GETICON, 0, 0) == 0) return 0;
    const DWORD dwStart = ::GetTickCount();
    for (;;) {
        RECT rc = {};
        ::GetClientRect(hIconStatic, &rc);
        POINT origin = {0, 0};
        ::ClientToScreen(hIconStatic, &origin);
        if (rc.right > 0 && rc.bottom > 0) {
            std::vector<DWORD> screen = ScreenPixels(origin.x, origin.y, rc.right, rc.bottom);
            for (const Known& k : kKnownIcons) {
                if (ShowsIcon(screen, k.id, rc.right, rc.bottom)) return k.kind;
            }
        }
        if (::GetTickCount() - dwStart >= dwTimeoutMs || !::IsWindow(hIconStatic)) return 0xFFFFFFFF;
        ::Sleep(100);
    }
}

}  // namespace testsupport
