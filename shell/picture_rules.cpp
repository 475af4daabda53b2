/*
 * Calculates with picture data: size limits, scaled sizes, placement in cells, format detection,
 * number parsing from names and ARGB pixel work. The functions keep no state and can be called in
 * any order. A side computed by scaling is at least one pixel. Rectangles are half-open, with
 * right and bottom one past the last pixel.
 */
#include "shell/picture_rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vcl {

bool pictureSizeAllowed(int width, int height, bool scaledDown) {
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
  // Widened before multiplying, so the product of two int sides cannot overflow.
  int64_t pixels = int64_t(width) * height;
  return pixels <= (scaledDown ? kMaxPicturePixels : kMaxUnscaledPixels);
}

PixelSize scaleDownSize(int width, int height, int largestSide) {
  int larger = std::max(width, height);
  if (largestSide < 1 || larger <= largestSide) return {width, height};
  double factor = double(largestSide) / larger;
  // Truncates: 1000 by 667 with a largest side of 100 gives 100 by 66, where photoSize rounds to
  // 100 by 67.
  int w = std::max(1, int(width * factor));
  int h = std::max(1, int(height * factor));
  return {w, h};
}

PixelSize photoSize(int width, int height, int largestSide) {
  int larger = std::max(width, height);
  double factor = larger > 0 ? std::min(1.0, double(largestSide) / larger) : 1.0;
  int w = std::max(1, int(std::lround(width * factor)));
  int h = std::max(1, int(std::lround(height * factor)));
  return {w, h};
}

bool orientationSwapsSides(int orientation) { return orientation == 6 || orientation == 8; }

// The longer side fills the cell, so small pictures are enlarged: 100 by 50 in a 40 by 40 cell
// gives {0, 10, 40, 30}.
Rect cellPlacement(int pw, int ph, int cw, int ch) {
  if (pw == cw && ph == ch) return {0, 0, cw, ch};
  int w, h;
  if (pw > ph) {
    w = cw;
    h = std::max(1, int(int64_t(ch) * ph / std::max(pw, 1)));
  } else {
    h = ch;
    w = std::max(1, int(int64_t(cw) * pw / std::max(ph, 1)));
  }
  int x = (cw - w) / 2, y = (ch - h) / 2;
  return {x, y, x + w, y + h};
}

// Shrinks but never enlarges: 64 by 32 in a 32 by 32 cell at (10, 10) is halved and centred to
// {10, 18, 42, 34}.
Rect imageListDrawRect(int pw, int ph, int cw, int ch, int x, int y) {
  int w = pw, h = ph;
  if (pw > cw || ph > ch) {
    double s = std::min(double(cw) / pw, double(ch) / ph);
    w = std::max(1, int(std::lround(pw * s)));
    h = std::max(1, int(std::lround(ph * s)));
  }
  int left = x + (cw - w) / 2, top = y + (ch - h) / 2;
  return {left, top, left + w, top + h};
}

bool isIconGraphic(const uint8_t* data, size_t length) {
  // A length byte of 5 and then the five letters, so six bytes must be readable.
  return length > 5 && data[0] == 5 && std::memcmp(data + 1, "TIcon", 5) == 0;
}

long findPictureStart(const uint8_t* data, size_t length) {
  if (!data || length <= 15) return -1;
  // Short data is searched only where eight bytes remain: 20 bytes give offsets 0 to 11.
  size_t searched = (length >= 8 && length <= 72) ? length - 8 : 64;
  static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (size_t i = 0; i < searched && i < length; ++i) {
    size_t left = length - i;
    const uint8_t* p = data + i;
    if (left >= 8 && std::memcmp(p, png, 8) == 0) return long(i);
    if (left >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return long(i);
    // Two letters turn up by chance more easily than the longer signatures, so this one counts in
    // the first 21 offsets only.
    if (i < 21 && left >= 2 && p[0] == 'B' && p[1] == 'M') return long(i);
    if (left >= 4 && std::memcmp(p, "GIF8", 4) == 0) return long(i);
  }
  return -1;
}

namespace {
// "Prefix" followed by 1 to 9 digits; the number, or -1.
long numberAfter(std::string_view name, char prefix) {
  // Nine digits give at most 999999999, which fits a 32-bit long, so the loop needs no overflow
  // check.
  if (name.size() < 2 || name.size() > 10 || name[0] != prefix) return -1;
  long n = 0;
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}
}  // namespace

int userIconNumber(std::string_view name) {
  long n = numberAfter(name, 'U');
  return n >= 0 && n <= 54 ? int(n) : -1;
}

int emojiPictureNumber(std::string_view name) {
  long n = numberAfter(name, 'E');
  return n >= 0 && n <= 0x7FFFFFFF ? int(n) : -1;
}

// Where s1 and s1x differ by at most 24 in all four channels the pixel comes from s7, otherwise
// from s1x.
void mergeCrossMark(const uint32_t* s7, const uint32_t* s1, const uint32_t* s1x, uint32_t* out, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) {
    bool same = true;
    for (int shift = 0; shift < 32; shift += 8) {
      int a = int((s1[i] >> shift) & 255), b = int((s1x[i] >> shift) & 255);
      if (std::abs(a - b) > 24) same = false;
    }
    out[i] = same ? s7[i] : s1x[i];
  }
}

Rect visibleIconBox(const uint32_t* argb, int width, int height, int stride) {
  int minX = width, minY = height, maxX = -1, maxY = -1;
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = argb + size_t(y) * size_t(stride);
    for (int x = 0; x < width; ++x) {
      uint32_t p = row[x];
      int a = int(p >> 24), r = int((p >> 16) & 255), g = int((p >> 8) & 255), b = int(p & 255);
      // Transparent and nearly black pixels do not count, so a dark border is left out of the box.
      if (a != 0 && std::max({r, g, b}) > 24) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
    }
  }
  if (maxX < 0) return {};
  return {minX, minY, maxX + 1, maxY + 1};
}

}  // namespace vcl
