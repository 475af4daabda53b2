/*
 * Checks resampleBgra on small BGRA pictures whose results can be worked out by hand: shrinking
 * averages the covered area, growing interpolates, equal sizes copy, and bad input leaves the
 * target as it was. The picture helper builds the sources from a function of position and channel,
 * and the at helper reads single channels back.
 */
#include "webcam/picture_scale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace cam {
namespace {

// The callback is a plain function pointer, so the lambdas passed in cannot capture. It is not
// asked for alpha, which is set to 255.
std::vector<uint8_t> picture(int w, int h, uint8_t (*value)(int x, int y, int c)) {
  std::vector<uint8_t> p(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) p[(size_t(y) * w + x) * 4 + c] = c == 3 ? 255 : value(x, y, c);
  return p;
}

uint8_t at(const std::vector<uint8_t>& p, int w, int x, int y, int c) { return p[(size_t(y) * w + x) * 4 + c]; }

// The window's sizes: 320x240 into the 176x144 box (fitted 176x132) and into 2x and 3x boxes.
TEST(PictureScale, FlatColourStaysFlatAtEverySize) {
  const auto src = picture(320, 240, [](int, int, int c) { return uint8_t(c == 0 ? 10 : c == 1 ? 128 : 250); });
  // The last size grows the width while shrinking the height to one row, so both methods meet in
  // one call.
  for (auto [w, h] : {std::pair{176, 132}, {352, 264}, {528, 396}, {320, 240}, {1, 1}, {640, 1}}) {
    std::vector<uint8_t> dst;
    resampleBgra(src, 320, 240, dst, w, h);
    // Checked first, because the loop below would pass on an empty result.
    ASSERT_EQ(dst.size(), size_t(w) * h * 4) << w << "x" << h;
    for (size_t i = 0; i < dst.size(); i += 4) {
      ASSERT_EQ(dst[i], 10) << w << "x" << h;
      ASSERT_EQ(dst[i + 1], 128);
      ASSERT_EQ(dst[i + 2], 250);
      ASSERT_EQ(dst[i + 3], 255);
    }
  }
}

TEST(PictureScale, ShrinkingAveragesTheCoveredArea) {
  // Columns alternate 0 and 200: halving the width averages each pair to 100.
  const auto stripes = picture(8, 4, [](int x, int, int) { return uint8_t(x % 2 ? 200 : 0); });
  std::vector<uint8_t> half;
  resampleBgra(stripes, 8, 4, half, 4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(at(half, 4, x, y, 1), 100);
  // Three to two: the middle source column is shared, a third to each side.
  const auto steps = picture(3, 1, [](int x, int, int) { return uint8_t(x == 0 ? 0 : x == 1 ? 90 : 180); });
  std::vector<uint8_t> two;
  resampleBgra(steps, 3, 1, two, 2, 1);
  EXPECT_EQ(at(two, 2, 0, 0, 0), 30);   // (2/3 * 0 + 1/3 * 90)
  EXPECT_EQ(at(two, 2, 1, 0, 0), 150);  // (1/3 * 90 + 2/3 * 180)
}

TEST(PictureScale, GrowingInterpolatesBetweenNeighbours) {
  const auto ramp = picture(2, 1, [](int x, int, int) { return uint8_t(x ? 200 : 0); });
  std::vector<uint8_t> wide;
  // Output centres fall at -0.25, 0.25, 0.75 and 1.25 in source columns. The outer two clamp to
  // the edge pixels; the inner ones give 200 * 0.25 = 50 and 200 * 0.75 = 150.
  resampleBgra(ramp, 2, 1, wide, 4, 1);
  EXPECT_EQ(at(wide, 4, 0, 0, 2), 0);  // edges repeat
  EXPECT_EQ(at(wide, 4, 1, 0, 2), 50);
  EXPECT_EQ(at(wide, 4, 2, 0, 2), 150);
  EXPECT_EQ(at(wide, 4, 3, 0, 2), 200);
}

TEST(PictureScale, SameSizeIsACopyAndBadInputLeavesTheTargetAlone) {
  const auto noise = picture(33, 17, [](int x, int y, int c) { return uint8_t((x * 37 + y * 91 + c * 13) & 0xFF); });
  std::vector<uint8_t> copy;
  resampleBgra(noise, 33, 17, copy, 33, 17);
  EXPECT_EQ(copy, noise);

  std::vector<uint8_t> untouched{1, 2, 3};
  // The source holds 33 * 17 * 4 = 2244 bytes, while 18 rows would need 2376.
  resampleBgra(noise, 33, 18, untouched, 10, 10);  // one row short
  resampleBgra(noise, 0, 17, untouched, 10, 10);
  resampleBgra(noise, 33, 17, untouched, 0, 10);
  resampleBgra({}, 1, 1, untouched, 1, 1);
  EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace cam
