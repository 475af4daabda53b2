// The arithmetic of pictures that needs no graphics library: size limits, scale-down sizes, fitting
// pictures into image-list cells, finding a picture inside a stored graphic, the names of composed
// and user pictures, and the pixel rules of the composed icons. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "graphics/win_handles.h"

namespace vcl {

constexpr int kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = 33554432;
// What one unscaled decode may cost: the result is a DIB section of its full size next to the
// decoder's own copy, so in a 32-bit process it is held to 64 MB.
constexpr int64_t kMaxUnscaledPixels = 16777216;

struct PixelSize {
  int width = 0, height = 0;
  bool operator==(const PixelSize&) const = default;
};

// Whether a decoded picture of that size is accepted; unscaled decodes have the lower bound.
bool pictureSizeAllowed(int width, int height, bool scaledDown);
// The size a decode with that largest side produces (each side cut to whole pixels, at least 1);
// the size itself when it fits or largestSide is below 1.
PixelSize scaleDownSize(int width, int height, int largestSide);
// A photo's size for upload: the sides x min(1, largestSide / larger side), rounded, at least 1.
PixelSize photoSize(int width, int height, int largestSide);
// The EXIF orientation (tag 0x0112 of the first image directory) of JPEG bytes, 0 when there is
// none or the data are malformed. Read directly, since not every GDI+ exposes JPEG metadata.
int jpegExifOrientation(const uint8_t* data, size_t length);
// EXIF orientation 6 and 8 turn the picture by a quarter, so the sides are exchanged.
bool orientationSwapsSides(int orientation);

// Where a picture goes in an image-list cell when the list is built: the whole cell for its own size,
// else scaled to the cell width (wider pictures) or height and centred.
Rect cellPlacement(int pictureWidth, int pictureHeight, int cellWidth, int cellHeight);
// Where ImageList::draw puts a picture for a cell at x, y: unscaled and centred when it fits, else
// scaled by the smaller ratio (rounded, at least 1) and centred.
Rect imageListDrawRect(int pictureWidth, int pictureHeight, int cellWidth, int cellHeight, int x, int y);

// Offset of the picture inside a stored graphic (class name first): the first PNG, JPEG, BMP (in
// the first 21 positions) or GIF signature among the searched positions; -1 when none. The data
// must be longer than 15 bytes.
long findPictureStart(const uint8_t* data, size_t length);
// The stored graphic's class name is "TIcon".
bool isIconGraphic(const uint8_t* data, size_t length);

// "U" and digits only with a number up to 54: that number; else -1.
int userIconNumber(std::string_view name);
// "E" and digits: the number; else -1.
int emojiPictureNumber(std::string_view name);

// The S7X rule over 24 x 24 BGRA pixels: the S7 pixel where S1 and S1X agree within 24 in every
// channel, the S1X pixel elsewhere.
void mergeCrossMark(const uint32_t* s7, const uint32_t* s1, const uint32_t* s1x, uint32_t* out, size_t pixels);
// The box of pixels (ARGB, alpha in the top byte) whose alpha is not 0 and whose brightest colour
// channel is above 24; an empty Rect when there are none.
Rect visibleIconBox(const uint32_t* argb, int width, int height, int stride);

// Scaled copies: more than this many pixels makes a copy "large"; a bitmap keeps one large copy.
constexpr int64_t kLargeCopyPixels = 16384;

}  // namespace vcl
