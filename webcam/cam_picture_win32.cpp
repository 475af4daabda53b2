// The camera windows' picture painter: black, and the picture fitted into it with HALFTONE.
#include "webcam/cam_windows_win32.h"
#include "webcam/view_cam_model.h"

namespace app {

void drawPicture(HDC dc, int left, int top, int width, int height, const cam::Picture& picture) {
  if (width <= 0 || height <= 0) return;
  RECT all{left, top, left + width, top + height};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  if (picture.width < 1 || picture.height < 1 ||
      picture.pixels.size() < size_t(picture.width) * size_t(picture.height) * 4)
    return;
  const CamRect r = fitPicture({left, top, width, height}, picture.width, picture.height);
  if (r.width <= 0 || r.height <= 0) return;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = picture.width;
  bi.bmiHeader.biHeight = -picture.height;  // top-down rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  const int oldMode = SetStretchBltMode(dc, HALFTONE);
  POINT oldOrigin{};
  SetBrushOrgEx(dc, 0, 0, &oldOrigin);
  StretchDIBits(dc, r.left, r.top, r.width, r.height, 0, 0, picture.width, picture.height, picture.pixels.data(), &bi,
                DIB_RGB_COLORS, SRCCOPY);
  SetBrushOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
  SetStretchBltMode(dc, oldMode);
}

}  // namespace app
