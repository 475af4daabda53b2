/*
 * Creates a 32-bit DIB section and hands out its pixel memory.
 */
#include "graphics/dib_win32.h"

namespace vcl {

HBITMAP createDib(int width, int height, uint32_t** bits) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width < 1 ? 1 : width;
  // The negative height is what makes row 0 the top row.
  bi.bmiHeader.biHeight = -(height < 1 ? 1 : height);
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* p = nullptr;
  HBITMAP h = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
  if (bits) *bits = h && p ? static_cast<uint32_t*>(p) : nullptr;
  // bits already holds null here, so the caller gets neither handle nor pixels.
  if (h && !p) {
    DeleteObject(h);
    return nullptr;
  }
  return h;
}

}  // namespace vcl
