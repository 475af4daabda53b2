// The bicubic resampling of premultiplied pictures: flat areas stay exact, detail is averaged when
// a picture shrinks, edges do not fade, alpha and premultiplication hold, and enlarging keeps the
// picture's values.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/resample.h"

namespace {

uint32_t px(int a, int r, int g, int b) { return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
int channel(uint32_t v, int shift) { return int((v >> shift) & 0xFF); }

std::vector<uint32_t> resample(const std::vector<uint32_t>& in, int w, int h, int ow, int oh) {
  std::vector<uint32_t> out(size_t(ow) * oh, 0xDEADBEEF);
  vcl::resamplePixels(in.data(), w, h, out.data(), ow, oh);
  return out;
}

TEST(Resample, FlatPicturesStayExactlyFlatAtAnySize) {
  struct Case {
    int w, h, ow, oh;
  } cases[] = {{320, 240, 280, 210}, {37, 23, 11, 7}, {5, 5, 40, 3}, {1, 1, 9, 9}, {64, 64, 1, 1}};
  for (uint32_t colour : {px(255, 13, 200, 77), px(128, 100, 20, 128), px(0, 0, 0, 0)}) {
    for (const Case& c : cases) {
      const auto out = resample(std::vector<uint32_t>(size_t(c.w) * c.h, colour), c.w, c.h, c.ow, c.oh);
      for (uint32_t v : out) ASSERT_EQ(v, colour) << c.w << "x" << c.h << " to " << c.ow << "x" << c.oh;
    }
  }
}

TEST(Resample, ShrinkingAveragesDetailAway) {
  // A one-pixel checkerboard of black and white, a quarter of its size: grey everywhere.
  std::vector<uint32_t> board(64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) board[size_t(y) * 64 + x] = (x + y) % 2 ? px(255, 255, 255, 255) : px(255, 0, 0, 0);
  for (uint32_t v : resample(board, 64, 64, 16, 16)) {
    EXPECT_NEAR(channel(v, 16), 128, 3);
    EXPECT_EQ(channel(v, 24), 255);
  }
}

TEST(Resample, EdgesKeepTheirValueAndHalvesStaySeparate) {
  // Left half red, right half blue, shrunk to a third: the outer columns keep their colour (no
  // fading at the border), the middle mixes.
  std::vector<uint32_t> in(90 * 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 90; ++x) in[size_t(y) * 90 + x] = x < 45 ? px(255, 255, 0, 0) : px(255, 0, 0, 255);
  const auto out = resample(in, 90, 30, 30, 10);
  for (int y = 0; y < 10; ++y) {
    EXPECT_EQ(out[size_t(y) * 30], px(255, 255, 0, 0));
    EXPECT_EQ(out[size_t(y) * 30 + 29], px(255, 0, 0, 255));
    const uint32_t mid = out[size_t(y) * 30 + 15];
    EXPECT_GT(channel(mid, 0), 40);
    EXPECT_LT(channel(mid, 16), 215);
  }
}

TEST(Resample, EnlargedPicturesKeepTheirEdgeToTheBorder) {
  // Four rows, dark to light, four times as high: the outer rows of the copy are the source's own
  // outer rows, the inside climbs between them.
  std::vector<uint32_t> in;
  for (int v : {0, 60, 120, 240})
    for (int x = 0; x < 3; ++x) in.push_back(px(255, v, v, v));
  const auto out = resample(in, 3, 4, 3, 16);
  EXPECT_EQ(out[0], px(255, 0, 0, 0));
  EXPECT_EQ(out[3 * 1], px(255, 0, 0, 0));
  EXPECT_EQ(out[3 * 15], px(255, 240, 240, 240));
  EXPECT_EQ(out[3 * 14], px(255, 240, 240, 240));
  for (int y = 2; y < 14; ++y) EXPECT_LE(channel(out[size_t(3 * y)], 0), channel(out[size_t(3 * (y + 1))], 0)) << y;
}

TEST(Resample, PremultipliedValuesStayValid) {
  // An opaque white dot on a transparent ground: the overshoot of the cubic never gives a colour
  // above its alpha, and the dot's alpha spreads as it shrinks.
  std::vector<uint32_t> in(20 * 20, 0);
  for (int y = 8; y < 12; ++y)
    for (int x = 8; x < 12; ++x) in[size_t(y) * 20 + x] = px(255, 255, 255, 255);
  for (auto [ow, oh] : {std::pair{7, 7}, std::pair{40, 40}, std::pair{13, 3}}) {
    const auto out = resample(in, 20, 20, ow, oh);
    int maxAlpha = 0;
    for (uint32_t v : out) {
      const int a = channel(v, 24);
      maxAlpha = std::max(maxAlpha, a);
      for (int s : {0, 8, 16}) ASSERT_LE(channel(v, s), a);
    }
    EXPECT_GT(maxAlpha, 100) << ow << "x" << oh;
  }
}

TEST(Resample, SizesBelowOneLeaveTheOutputAlone) {
  std::vector<uint32_t> in(4, px(255, 1, 2, 3)), out(4, 7);
  vcl::resamplePixels(in.data(), 2, 2, out.data(), 0, 2);
  vcl::resamplePixels(in.data(), 0, 2, out.data(), 2, 2);
  vcl::resamplePixels(nullptr, 2, 2, out.data(), 2, 2);
  for (uint32_t v : out) EXPECT_EQ(v, 7u);
}

}  // namespace
