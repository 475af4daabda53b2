// Pictures drawn over a plain background, remembered as pixels: drawing the same picture at the
// same sub-pixel placement over the same colour again copies the pixels instead of scaling and
// blending it once more (the emoji of a chat page are drawn on every repaint).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace vcl {

// What a remembered picture depends on besides the background: the picture (an emoji code, or a
// text with its font and colour) and its frame, and its placement relative to the region's origin
// (exact values, so a hit gives the pixels a new draw would).
struct BackdropKey {
  std::u16string text;
  intptr_t picture = 0;
  int64_t frame = 0;
  double x = 0, y = 0, width = 0, height = 0;
  auto tie() const { return std::tie(text, picture, frame, x, y, width, height); }
};

class BackdropCache {
 public:
  BackdropCache() = default;
  BackdropCache(const BackdropCache&) = delete;
  BackdropCache& operator=(const BackdropCache&) = delete;
  ~BackdropCache();

  // Paints a picture whose pixels all lie in `region` of dc. When every pixel of the region has one
  // colour: from the pixels remembered for the key over that colour, or by `draw` (into dc) and
  // then remembered when it reports success. Returns false, having drawn nothing, when the region
  // is not plain (or cannot be read) or when `draw` failed; the caller then draws directly.
  bool paint(HDC dc, const RECT& region, const BackdropKey& key, const std::function<bool(HDC target)>& draw);
  void clear();
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
  };
  struct FullKey {
    BackdropKey key;
    int width = 0, height = 0;
    uint32_t colour = 0;
    bool operator<(const FullKey& o) const {
      return std::tuple_cat(key.tie(), std::tie(width, height, colour)) <
             std::tuple_cat(o.key.tie(), std::tie(o.width, o.height, o.colour));
    }
  };
  bool ensureScratch(int width, int height);

  std::map<FullKey, Entry> entries_;
  size_t bytes_ = 0;  // pixels held by the entries
  HDC scratchDc_ = nullptr;
  HBITMAP scratch_ = nullptr;
  HGDIOBJ scratchOld_ = nullptr;
  uint32_t* bits_ = nullptr;
  int scratchWidth_ = 0, scratchHeight_ = 0;
};

}  // namespace vcl
