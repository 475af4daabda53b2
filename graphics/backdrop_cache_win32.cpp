#include "graphics/backdrop_cache_win32.h"

#include <algorithm>
#include <cstring>

namespace vcl {

namespace {

// Enough for the pictures of several pages and their animation frames; past either bound the
// cache starts over rather than growing without bound.
constexpr size_t kMaxEntries = 1024;
constexpr size_t kMaxBytes = 16u << 20;
constexpr int kMaxSide = 2048;
constexpr int kMaxArea = 64 * 1024;

// Only pixels that a draw reaches in full may be remembered: the region must lie inside what the
// context can draw on (its bitmap, within its clipping), else a clipped picture would be
// remembered whole. The clip box of a simple clipping is that area; a complex one is checked
// region by region.
bool wholeRegionDrawable(HDC dc, const RECT& region) {
  RECT box{};
  const int type = GetClipBox(dc, &box);
  const bool insideBox = region.left >= box.left && region.top >= box.top && region.right <= box.right &&
                         region.bottom <= box.bottom && region.left < region.right && region.top < region.bottom;
  if (type == SIMPLEREGION || !insideBox) return type == SIMPLEREGION && insideBox;
  if (type != COMPLEXREGION) return false;
  POINT corners[2] = {{region.left, region.top}, {region.right, region.bottom}};
  if (!LPtoDP(dc, corners, 2)) return false;
  const RECT device{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  HRGN clip = CreateRectRgn(0, 0, 0, 0);
  if (!clip) return false;
  bool inside = GetClipRgn(dc, clip) == 1;
  if (inside) {
    HRGN outside = CreateRectRgnIndirect(&device);
    inside = outside && CombineRgn(outside, outside, clip, RGN_DIFF) == NULLREGION;
    if (outside) DeleteObject(outside);
  }
  DeleteObject(clip);
  return inside;
}

}  // namespace

BackdropCache::~BackdropCache() {
  if (scratchDc_) {
    SelectObject(scratchDc_, scratchOld_);
    DeleteDC(scratchDc_);
  }
  if (scratch_) DeleteObject(scratch_);
}

void BackdropCache::clear() {
  entries_.clear();
  bytes_ = 0;
}

bool BackdropCache::ensureScratch(int width, int height) {
  if (bits_ && width <= scratchWidth_ && height <= scratchHeight_) return true;
  const int w = std::max(width, scratchWidth_), h = std::max(height, scratchHeight_);
  if (!scratchDc_) {
    scratchDc_ = CreateCompatibleDC(nullptr);
    if (!scratchDc_) return false;
  }
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(scratchDc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) return false;
  HGDIOBJ previous = SelectObject(scratchDc_, bitmap);
  if (scratch_) {
    DeleteObject(scratch_);
  } else {
    scratchOld_ = previous;
  }
  scratch_ = bitmap;
  bits_ = static_cast<uint32_t*>(bits);
  scratchWidth_ = w;
  scratchHeight_ = h;
  return true;
}

bool BackdropCache::paint(HDC dc, const RECT& region, const BackdropKey& key,
                          const std::function<bool(HDC target)>& draw) {
  const int w = region.right - region.left, h = region.bottom - region.top;
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || w * h > kMaxArea || !wholeRegionDrawable(dc, region) ||
      !ensureScratch(w, h))
    return false;
  if (!BitBlt(scratchDc_, 0, 0, w, h, dc, region.left, region.top, SRCCOPY)) return false;
  GdiFlush();
  const uint32_t colour = bits_[0] & 0xFFFFFF;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = bits_ + size_t(y) * size_t(scratchWidth_);
    for (int x = 0; x < w; ++x)
      if ((row[x] & 0xFFFFFF) != colour) return false;
  }
  const FullKey full{key, w, h, colour};
  auto it = entries_.find(full);
  if (it != entries_.end()) {
    for (int y = 0; y < h; ++y)
      std::memcpy(bits_ + size_t(y) * size_t(scratchWidth_), it->second.pixels.data() + size_t(y) * size_t(w),
                  size_t(w) * 4);
  } else {
    // Drawn where it belongs (drawing into the copy instead places smoothed edges differently),
    // then read back.
    if (!draw(dc)) return false;
    if (!BitBlt(scratchDc_, 0, 0, w, h, dc, region.left, region.top, SRCCOPY)) return true;
    GdiFlush();
    const size_t bytes = size_t(w) * size_t(h) * 4;
    if (entries_.size() >= kMaxEntries || bytes_ + bytes > kMaxBytes) clear();
    bytes_ += bytes;
    Entry& e = entries_[full];
    e.width = w;
    e.height = h;
    e.pixels.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
      std::memcpy(e.pixels.data() + size_t(y) * size_t(w), bits_ + size_t(y) * size_t(scratchWidth_), size_t(w) * 4);
    return true;
  }
  return BitBlt(dc, region.left, region.top, w, h, scratchDc_, 0, 0, SRCCOPY) || draw(dc);
}

}  // namespace vcl
