/*
 * Keeps a 32-bit pixel buffer that both GDI calls and direct memory access can work on, and sends
 * plain pixel blocks to a device context. The constructor sets bits_ last, so ok() holds only when
 * every step worked, and the copies do nothing otherwise.
 */
#include "toolkit/dib_surface_win32.h"

#include "graphics/dib_win32.h"

namespace vcl {
namespace {
BITMAPINFO topDownInfo(int width, int height) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  // The negative height makes row 0 the top line.
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}
}  // namespace

DibSurface::DibSurface(int width, int height) : width_(width), height_(height) {
  if (width <= 0 || height <= 0) return;
  uint32_t* bits = nullptr;
  bitmap_ = createDib(width, height, &bits);
  if (!bitmap_) return;
  dc_ = CreateCompatibleDC(nullptr);
  if (!dc_) return;
  old_ = SelectObject(dc_, bitmap_);
  bits_ = bits;
}

DibSurface::~DibSurface() {
  if (dc_) {
    // A bitmap cannot be deleted while selected into a DC, so the old one goes back first.
    if (old_) SelectObject(dc_, old_);
    DeleteDC(dc_);
  }
  if (bitmap_) DeleteObject(bitmap_);
}

void DibSurface::copyFrom(HDC target, int x, int y) {
  if (!ok()) return;
  BitBlt(dc_, 0, 0, width_, height_, target, x, y, SRCCOPY);
  // GDI may batch the copy; flushing completes it before the pixels are read directly.
  GdiFlush();
}

void DibSurface::copyTo(HDC target, int x, int y) {
  if (!ok()) return;
  GdiFlush();
  BitBlt(target, x, y, width_, height_, dc_, 0, 0, SRCCOPY);
}

void setPixelsToDc(HDC dc, int x, int y, PixelBlock block) {
  if (block.width <= 0 || block.height <= 0) return;
  BITMAPINFO bi = topDownInfo(block.width, block.height);
  SetDIBitsToDevice(dc, x, y, DWORD(block.width), DWORD(block.height), 0, 0, 0, UINT(block.height), block.pixels, &bi,
                    DIB_RGB_COLORS);
}

}  // namespace vcl
