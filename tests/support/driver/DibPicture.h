// A 32-bit top-down picture of w x h pixels in a memory DC of its own, to
// draw or copy into and read back pixel by pixel.
#pragma once

#include <windows.h>

#include <vector>

namespace testsupport {

class DibPicture {
public:
    DibPicture(int w, int h);
    ~DibPicture();
    DibPicture(const DibPicture&) = delete;
    DibPicture& operator=(const DibPicture&) = delete;

    bool Ok() const { return m_pBits != nullptr; }
    HDC DC() const { return m_hDC; }
    // The pixels row by row, top row first, as 0x00RRGGBB (alpha cleared).
    std::vector<DWORD> Pixels() const;

private:
    int m_w;
    int m_h;
    HDC m_hDC = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOld = nullptr;
    void* m_pBits = nullptr;
};

}  // namespace testsupport
