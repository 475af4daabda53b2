// The camera windows' picture painter: black, and the picture fitted into it. The picture is
// resampled to the fitted size first (webcam/picture_scale.h) so the blit itself does not stretch:
// a stretching HALFTONE blit took about 18 ms a picture under Wine, most of the camera's delay
// from capture to screen and a quarter of a core at 15 pictures a second.
#include <vector>

#include "webcam/cam_windows_win32.h"
#include "webcam/picture_scale.h"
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
  std::vector<uint8_t> fitted;
  const uint8_t* pixels = picture.pixels.data();
  int drawnWidth = picture.width, drawnHeight = picture.height;
  if (r.width != drawnWidth || r.height != drawnHeight) {
    cam::resampleBgra(picture.pixels, picture.width, picture.height, fitted, r.width, r.height);
    if (fitted.size() != size_t(r.width) * r.height * 4) return;
    pixels = fitted.data();
    drawnWidth = r.width;
    drawnHeight = r.height;
  }
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = drawnWidth;
  bi.bmiHeader.biHeight = -drawnHeight;  // top-down rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  const int oldMode = SetStretchBltMode(dc, HALFTONE);
  POINT oldOrigin{};
  SetBrushOrgEx(dc, 0, 0, &oldOrigin);
  StretchDIBits(dc, r.left, r.top, r.width, r.height, 0, 0, drawnWidth, drawnHeight, pixels, &bi, DIB_RGB_COLORS,
                SRCCOPY);
  SetBrushOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
  SetStretchBltMode(dc, oldMode);
}

}  // namespace app
