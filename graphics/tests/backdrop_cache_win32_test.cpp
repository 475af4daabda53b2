// Pictures remembered over a plain background: a hit gives the pixels of a direct draw, and only
// plain, wholly drawable regions are remembered.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <vector>

#include "graphics/animated_image.h"
#include "graphics/backdrop_cache_win32.h"
#include "graphics/bitmap.h"
#include "graphics/dib_win32.h"
#include "graphics/font.h"
#include "resources/asset_pack.h"

namespace {

constexpr int kSide = 64;

// A white 64 x 64 DIB selected into a memory context.
struct Canvas {
  HDC dc = CreateCompatibleDC(nullptr);
  uint32_t* bits = nullptr;
  HBITMAP bitmap = vcl::createDib(kSide, kSide, &bits);
  HGDIOBJ old = SelectObject(dc, bitmap);
  Canvas() { vcl::fillRect(dc, 0, 0, kSide, kSide, RGB(255, 255, 255)); }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  uint32_t at(int x, int y) {
    GdiFlush();
    return bits[y * kSide + x] & 0xFFFFFF;
  }
  std::vector<uint32_t> pixels() {
    GdiFlush();
    std::vector<uint32_t> out(bits, bits + kSide * kSide);
    for (uint32_t& p : out) p &= 0xFFFFFF;
    return out;
  }
};

// A picture that counts its draws: a red square of 4 x 4 pixels at the region's offset 2, 2.
struct Square {
  int draws = 0;
  RECT region{};
  bool fails = false;
  bool operator()(HDC dc) {
    ++draws;
    if (fails) return false;
    vcl::fillRect(dc, region.left + 2, region.top + 2, region.left + 6, region.top + 6, RGB(255, 0, 0));
    return true;
  }
};

bool paintSquare(vcl::BackdropCache& cache, Canvas& c, Square& s, const RECT& region, int frame = 0) {
  s.region = region;
  return cache.paint(c.dc, region, vcl::BackdropKey{{}, 1, frame}, [&s](HDC dc) { return s(dc); });
}

TEST(BackdropCache, RemembersOnlyPlainWhollyDrawableRegions) {
  vcl::BackdropCache cache;
  Square square;
  Canvas a;
  ASSERT_TRUE(paintSquare(cache, a, square, RECT{10, 10, 20, 20}));
  EXPECT_EQ(square.draws, 1);
  EXPECT_EQ(a.at(12, 12), 0xFF0000u);
  // The same picture over the same colour elsewhere is copied, not drawn.
  ASSERT_TRUE(paintSquare(cache, a, square, RECT{30, 30, 40, 40}));
  EXPECT_EQ(square.draws, 1);
  EXPECT_EQ(a.at(32, 32), 0xFF0000u);
  EXPECT_EQ(a.at(31, 31), 0xFFFFFFu);
  EXPECT_EQ(cache.size(), 1u);

  struct Case {
    const char* what;
    RECT region;
    bool painted;
    int draws;  // new draws through the cache
  };
  Canvas b;
  vcl::fillRect(b.dc, 0, 40, kSide, kSide, RGB(0, 0, 255));
  vcl::fillRect(b.dc, 50, 0, 51, 1, RGB(0, 0, 0));
  const Case cases[] = {
      {"another background colour is another picture", RECT{10, 44, 20, 54}, true, 1},
      {"a region with two colours is drawn by the caller", RECT{45, 0, 55, 10}, false, 0},
      {"a region beyond the bitmap is drawn by the caller", RECT{58, 10, 68, 20}, false, 0},
      {"a region across the bitmap's top is drawn by the caller", RECT{10, -4, 20, 6}, false, 0},
  };
  for (const Case& c : cases) {
    const int before = square.draws;
    EXPECT_EQ(paintSquare(cache, b, square, c.region), c.painted) << c.what;
    EXPECT_EQ(square.draws - before, c.draws) << c.what;
  }
  EXPECT_EQ(b.at(12, 46), 0xFF0000u);
  EXPECT_EQ(b.at(50, 0), 0u) << "nothing drawn over a region that is not plain";

  // Another frame of the picture is drawn; a clipped region is never remembered.
  Canvas c;
  EXPECT_TRUE(paintSquare(cache, c, square, RECT{10, 10, 20, 20}, 1));
  EXPECT_EQ(square.draws, 3);
  const int saved = SaveDC(c.dc);
  IntersectClipRect(c.dc, 0, 0, 15, kSide);
  EXPECT_FALSE(paintSquare(cache, c, square, RECT{30, 10, 40, 20}, 2));
  RestoreDC(c.dc, saved);
  EXPECT_EQ(cache.size(), 3u);
  // A draw that fails is not remembered: the next paint draws again.
  square.fails = true;
  EXPECT_FALSE(paintSquare(cache, c, square, RECT{10, 30, 20, 40}, 3));
  square.fails = false;
  EXPECT_TRUE(paintSquare(cache, c, square, RECT{10, 30, 20, 40}, 3));
  EXPECT_EQ(square.draws, 5);
  EXPECT_EQ(cache.size(), 4u);
}

// An emoji scaled by GDI+ and copied from the cache has the pixels of a direct draw.
TEST(BackdropCache, RememberedEmojiMatchesDirectDraw) {
  vcl::loadAssetPack();
  vcl::startGraphics();
  Canvas first, copied, direct;
  vcl::drawAnimatedEmoji(first.dc, 3, 10, 10, 28, 28, false);
  vcl::drawAnimatedEmoji(copied.dc, 3, 10, 10, 28, 28, false);
  // A mark in the corner of the emoji's region makes it not plain: this one is drawn directly.
  vcl::fillRect(direct.dc, 8, 8, 9, 9, RGB(0, 0, 0));
  vcl::drawAnimatedEmoji(direct.dc, 3, 10, 10, 28, 28, false);
  vcl::fillRect(direct.dc, 8, 8, 9, 9, RGB(255, 255, 255));
  const std::vector<uint32_t> expected = direct.pixels();
  EXPECT_NE(expected, Canvas().pixels()) << "the emoji was drawn";
  EXPECT_EQ(first.pixels(), expected);
  EXPECT_EQ(copied.pixels(), expected);
}

}  // namespace
