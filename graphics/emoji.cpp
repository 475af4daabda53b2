/*
 * Holds the emoji rules that need no drawing interface: which codes exist, how large they show,
 * which frame is due and where it lands in a box. The sorted code table backs isKnownEmoji, which
 * in turn filters the code point search and the sizes of higher codes. fromGifDelays fills the
 * delays and the total that frameAt then walks.
 */
#include "graphics/emoji.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "graphics/emoji_code_points.h"
#include "resources/asset_pack.h"

namespace vcl {

const std::vector<int>& emojiCodeTable() {
  static const std::vector<int> table = [] {
    std::vector<int> t;
    for (int i = 1; i <= 192; ++i) t.push_back(i);
    // Keep these ascending and above 192, because isKnownEmoji does a binary search on the table.
    for (int c : {209, 210, 211, 232, 241, 242, 243, 252, 257, 258, 283, 284, 293, 298, 299, 310, 321, 323, 324, 326})
      t.push_back(c);
    return t;
  }();
  return table;
}

bool isKnownEmoji(int code) {
  const auto& t = emojiCodeTable();
  return std::binary_search(t.begin(), t.end(), code);
}

int emojiCodeForCodePoint(char32_t codePoint) {
  int best = 0;
  for (const EmojiCodePoint& e : kEmojiCodePoints) {
    // The whole list is scanned, so the lowest code wins whatever the order of the entries.
    if (e.codePoint == codePoint && isKnownEmoji(e.code) && (best == 0 || e.code < best)) best = e.code;
  }
  return best;
}

bool hasEmojiAsset(int code) {
  if (code < 1 || code > 192) return false;
  return findAsset("A:E" + std::to_string(code)) != nullptr;
}

int emojiDisplaySizeFor(int code, bool hasAsset) {
  if (code <= 192) return hasAsset ? 52 : 0;
  if (!isKnownEmoji(code)) return 0;
  return code == 324 ? 96 : 52;
}

int emojiDisplaySize(int code) { return emojiDisplaySizeFor(code, code <= 192 && hasEmojiAsset(code)); }

FrameTiming FrameTiming::fromGifDelays(int frameCount, const uint8_t* property, size_t propertyLength) {
  FrameTiming t;
  t.frameCount = frameCount < 2 ? 1 : frameCount;
  t.delays.assign(size_t(t.frameCount), 100);
  if (property) {
    // Stops at the last complete 4-byte value; frames beyond it keep their 100 ms.
    for (int i = 0; i < t.frameCount && size_t(i + 1) * 4 <= propertyLength; ++i) {
      const uint8_t* p = property + size_t(i) * 4;
      uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
      int64_t ms = int64_t(v) * 10;
      // A stored 7 becomes 70 ms, and 0 is raised to 20, so no frame has zero length and the total
      // stays above 0.
      t.delays[size_t(i)] = int(std::clamp<int64_t>(ms, 20, 655350));
    }
  }
  int64_t total = 0;
  for (int d : t.delays) total += d;
  t.totalMs = int(std::min<int64_t>(total, 0x7FFFFFFF));
  return t;
}

int FrameTiming::frameAt(uint32_t t) const {
  if (totalMs <= 0 || delays.empty()) return 0;
  // With delays of 100 and 50, t = 270 leaves 270 % 150 = 120; taking off the first 100 leaves 20,
  // which is below 50, so frame 1 is shown.
  uint32_t rest = t % uint32_t(totalMs);
  for (size_t i = 0; i < delays.size(); ++i) {
    if (uint32_t(delays[i]) > rest) return int(i);
    rest -= uint32_t(delays[i]);
  }
  return 0;
}

bool emojiAnimates(int code, bool animate) { return animate && code > 192; }

EmojiPlacement placeEmoji(int code, bool animate, uint32_t t, int boxWidth, int boxHeight, int x, int y, int width,
                          int height) {
  EmojiPlacement p;
  if (boxWidth <= 0 || boxHeight <= 0 || width <= 0 || height <= 0) return p;
  bool animated = emojiAnimates(code, animate);
  double reserved = 0, sway = 0;
  if (animated && (code == 321 || code == 323)) {
    // Two pixels of height are held back so that the sway, one pixel up or down over 1400 ms,
    // stays inside the target box.
    reserved = 2;
    sway = std::sin(2 * 3.14159265358979323846 * double(t) / 1400.0);
  }
  // The smaller ratio keeps the proportions: a 100 x 50 box in 52 x 52 scales by 0.52 to 52 x 26
  // and sits 13 below the top.
  double scale = std::min((height - reserved) / boxHeight, double(width) / boxWidth);
  p.width = boxWidth * scale;
  p.height = boxHeight * scale;
  p.x = x + (width - p.width) / 2;
  p.y = y + (height - p.height) / 2 + sway;
  return p;
}

void growContentBox(Rect& box, const uint32_t* argb, int width, int height, int stride) {
  for (int y = 0; y < height; ++y) {
    // stride counts pixels, not bytes.
    const uint32_t* row = argb + size_t(y) * size_t(stride);
    for (int x = 0; x < width; ++x) {
      if ((row[x] >> 24) > 16) {
        // The first pixel found replaces the empty box; merging with it would wrongly pull in its
        // 0, 0 corner.
        if (box.right <= box.left) {
          box = {x, y, x + 1, y + 1};
        } else {
          box.left = std::min(box.left, x);
          box.top = std::min(box.top, y);
          box.right = std::max(box.right, x + 1);
          box.bottom = std::max(box.bottom, y + 1);
        }
      }
    }
  }
}

}  // namespace vcl
