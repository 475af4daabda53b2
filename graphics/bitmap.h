// Pictures the program draws itself: 32-bit top-down DIB sections with premultiplied alpha, decoded
// and scaled by GDI+, cached for the life of the process, drawn with per-pixel alpha blending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graphics/win_handles.h"

namespace vcl {

struct FormValue;

struct Bitmap {
  HBITMAP handle = nullptr;  // DIB section, BGRA premultiplied, top-down
  int width = 0, height = 0;
  bool scaledDown = false;  // decoded smaller than its source
  // Copies at other sizes, made on demand. Shared, so that a caller holding a copy keeps it even
  // when the bitmap drops it from its cache (a bitmap keeps at most one large copy).
  std::map<std::pair<int, int>, std::shared_ptr<Bitmap>> scaledCopies;

  Bitmap() = default;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  ~Bitmap();

  // A copy at that size (cached per size, null cached on failure too).
  std::shared_ptr<Bitmap> scaled(int width, int height);
  // The pixels (BGRA premultiplied, width x height, top-down) of the DIB section, or null.
  uint32_t* pixels() const;
};

// GDI+ start-up (and the shared memory DC) / shutdown; the cached bitmaps stay valid after stop.
void startGraphics();
void stopGraphics();
HDC memoryDc();

// Deletes a bitmap that is not held by a cache (its DIB section, its copies, the object).
void deleteBitmap(Bitmap* bitmap);

// Decodes PNG, JPEG, GIF or BMP. With cache (and largestSide below 1) the result, null included, is
// kept for bytes that live as long as the process; the cache is keyed by address, length and content.
// largestSide > 0 scales a larger picture down (scaledDown set). Cached results belong to the
// cache; uncached ones to the caller (deleteBitmap).
Bitmap* decodeImage(const uint8_t* bytes, size_t length, bool cache, int largestSide);
// The picture of a binary form value (a stored graphic: class name, then the picture).
Bitmap* decodeFormPicture(const FormValue& value);
// A named pack picture ("S7", "U3", "E5", "APPICON", ...), cached by name, nulls included.
Bitmap* getPackBitmap(std::string_view name);
// The airplane status icon composed from P:MOBILE_AIRPLANE (24 x 24), or null.
Bitmap* makeAirplaneIcon();

// Emoji bitmaps handed out by getPackBitmap: blending one draws the animated emoji.
int emojiCodeOfBitmap(const Bitmap* bitmap);  // 0 when not registered

void blendBitmap(const Bitmap* bitmap, HDC dc, int x, int y, int opacity, bool animate);
void blendBitmapScaled(Bitmap* bitmap, HDC dc, int x, int y, int width, int height, int opacity, bool animate);

// A system image list of cells of that size, one per picture (null pictures give empty cells).
HIMAGELIST buildImageList(const std::vector<Bitmap*>& pictures, int cellWidth, int cellHeight);

// Writes a bitmap as PNG; false when it could not be written.
bool saveBitmapPng(HBITMAP bitmap, const std::u16string& path);
// A photo prepared for upload: EXIF orientation applied, scaled to largestSide, JPEG at the quality
// (clamped to 10-100) over white.
bool loadPhotoFile(const std::u16string& path, int largestSide, int quality, std::vector<uint8_t>& bytes, int& width,
                   int& height);

}  // namespace vcl
