#include "DibPicture.h"

namespace testsupport {

DibPicture::DibPicture(int w, int h) : m_w(w), m_h(h)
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

DibPicture::~DibPicture()
{
    if (m_hOld != nullptr) ::SelectObject(m_hDC, m_hOld);
    if (m_hBitmap != nullptr) ::DeleteObject(m_hBitmap);
    if (m_hDC != nullptr) ::DeleteDC(m_hDC);
}

std::vector<DWORD> DibPicture::Pixels() const
{
    if (m_pBits == nullptr) return {};
    ::GdiFlush();
    const DWORD* p = static_cast<const DWORD*>(m_pBits);
    std::vector<DWORD> pixels(p, p + static_cast<size_t>(m_w) * m_h);
    for (DWORD& px : pixels) px &= 0x00FFFFFF;
    return pixels;
}

}  // namespace testsupport
