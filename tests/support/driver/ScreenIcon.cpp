#include "ScreenIcon.h"

#include <vector>

namespace testsupport {

namespace {

// A 32-bit top-down picture of w x h pixels, colours without alpha.
class Picture {
public:
    Picture(int w, int h) : m_w(w), m_h(h)
    {
        m_hDC = ::CreateCompatibleDC(nullptr);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        m_hBitmap = ::CreateDIBSection(m_hDC, &bi, DIB_RGB_COLORS, &m_pBits, nullptr, 0);
        if (m_hBitmap != nullptr) m_hOld = ::SelectObject(m_hDC, m_hBitmap);
    }
    ~Picture()
    {
        if (m_hOld != nullptr) ::SelectObject(m_hDC, m_hOld);
        if (m_hBitmap != nullptr) ::DeleteObject(m_hBitmap);
        if (m_hDC != nullptr) ::DeleteDC(m_hDC);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    bool Ok() const { return m_pBits != nullptr; }
    HDC DC() const { return m_hDC; }

    std::vector<DWORD> Pixels() const
    {
        ::GdiFlush();
        const DWORD* p = static_cast<const DWORD*>(m_pBits);
        std::vector<DWORD> pixels(p, p + static_cast<size_t>(m_w) * m_h);
        for (DWORD& px : pixels) px &= 0x00FFFFFF;
        return pixels;
    }

private:
    int m_w;
    int m_h;
    HDC m_hDC = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOld = nullptr;
    void* m_pBits = nullptr;
};

std::vector<DWORD> ScreenPixels(int x, int y, int w, int h)
{
    Picture picture(w, h);
    if (!picture.Ok()) return {};
    HDC hScreen = ::GetDC(nullptr);
    ::BitBlt(picture.DC(), 0, 0, w, h, hScreen, x, y, SRCCOPY);
    ::ReleaseDC(nullptr, hScreen);
    return picture.Pixels();
}

std::vector<DWORD> IconPixels(HICON hIcon, int w, int h, COLORREF crBackground)
{
    Picture picture(w, h);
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
    if (hIconStatic == nullptr || !::IsWindowVisible(hIconStatic)) return 0;
    if (::SendMessageW(hIconStatic, STM_GETICON, 0, 0) == 0) return 0;

    struct Known {
        LPCWSTR id;
        UINT kind;
    };
    static const Known known[] = {{IDI_EXCLAMATION, MB_ICONEXCLAMATION},
                                  {IDI_HAND, MB_ICONHAND},
                                  {IDI_QUESTION, MB_ICONQUESTION},
                                  {IDI_ASTERISK, MB_ICONASTERISK}};
    const DWORD dwStart = ::GetTickCount();
    for (;;) {
        RECT rc = {};
        ::GetClientRect(hIconStatic, &rc);
        POINT origin = {0, 0};
        ::ClientToScreen(hIconStatic, &origin);
        if (rc.right > 0 && rc.bottom > 0) {
            std::vector<DWORD> screen = ScreenPixels(origin.x, origin.y, rc.right, rc.bottom);
            for (const Known& k : known) {
                if (ShowsIcon(screen, k.id, rc.right, rc.bottom)) return k.kind;
            }
        }
        if (::GetTickCount() - dwStart >= dwTimeoutMs || !::IsWindow(hIconStatic)) return 0xFFFFFFFF;
        ::Sleep(100);
    }
}

}  // namespace testsupport
