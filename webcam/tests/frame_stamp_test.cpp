#include "webcam/frame_stamp.h"

#include <gtest/gtest.h>

#include <vector>

#include "webcam/frame_convert.h"
#include "webcam/vp8_codec.h"

namespace cam {
namespace {

std::vector<uint8_t> toBgra(const std::vector<uint8_t>& i420, int w, int h) {
  std::vector<uint8_t> bgra(size_t(w) * h * 4);
  const uint8_t* y = i420.data();
  const uint8_t* u = y + size_t(w) * h;
  const uint8_t* v = u + size_t(w / 2) * (h / 2);
  i420ToBgra(y, w, u, w / 2, v, w / 2, w, h, bgra.data(), w * 4);
  return bgra;
}

// The stamp must survive the camera's own coding: the moving pattern at 350 kbit/s, key frames and
// delta frames, every picture read back exactly.
TEST(FrameStamp, SurvivesVp8AtTheCameraRate) {
  Vp8Encoder enc;
  Vp8Decoder dec;
  ASSERT_TRUE(enc.init(350));
  ASSERT_TRUE(dec.init());
  std::vector<uint8_t> pic(kPicSize), frame;
  for (uint32_t n = 0; n < 90; ++n) {
    drawTestPattern(pic.data(), kPicWidth, kPicHeight, n);
    const FrameStamp stamp{n + 1, 0xFFFFFF00u + n * 67};  // the clock's low bits wrap on the way
    writeFrameStamp(pic.data(), kPicWidth, kPicHeight, stamp);
    bool key = false;
    ASSERT_TRUE(enc.encode(pic.data(), n % 60 == 0, n * 66, frame, key));
    Picture out;
    ASSERT_TRUE(dec.decode(frame.data(), frame.size(), out));
    ASSERT_EQ(out.width, 320);
    const std::optional<FrameStamp> read = readFrameStamp(out.pixels.data(), out.width, out.height);
    ASSERT_TRUE(read) << "frame " << n;
    EXPECT_EQ(*read, stamp) << "frame " << n;
  }
}

TEST(FrameStamp, UnstampedDamagedOrSmallPicturesGiveNothing) {
  std::vector<uint8_t> pic(kPicSize);
  drawTestPattern(pic.data(), kPicWidth, kPicHeight, 7);
  EXPECT_FALSE(readFrameStamp(toBgra(pic, 320, 240).data(), 320, 240)) << "no stamp";

  writeFrameStamp(pic.data(), kPicWidth, kPicHeight, {42, 1234});
  std::vector<uint8_t> bgra = toBgra(pic, 320, 240);
  EXPECT_EQ(readFrameStamp(bgra.data(), 320, 240), (FrameStamp{42, 1234}));
  // One bit flipped (block 5 of the first strip painted the other way) fails the check.
  for (int y = 0; y < 8; ++y)
    for (int x = 40; x < 48; ++x)
      for (int c = 0; c < 3; ++c) bgra[(size_t(y) * 320 + x) * 4 + c] ^= 0xFF;
  EXPECT_FALSE(readFrameStamp(bgra.data(), 320, 240)) << "damaged";

  EXPECT_FALSE(readFrameStamp(bgra.data(), 318, 240)) << "narrower than the stamp";
  EXPECT_FALSE(readFrameStamp(bgra.data(), 320, 14)) << "lower than the stamp";
  EXPECT_FALSE(readFrameStamp(nullptr, 320, 240));
  std::vector<uint8_t> small(316 * 16 * 3 / 2, 0x33);
  writeFrameStamp(small.data(), 316, 16, {1, 2});  // too narrow: left alone
  EXPECT_EQ(small, std::vector<uint8_t>(316 * 16 * 3 / 2, 0x33));
}

// A wider picture keeps the stamp in its first 320 columns.
TEST(FrameStamp, WiderPicturesCarryItInTheirFirstColumns) {
  const int w = 352, h = 288;
  std::vector<uint8_t> pic(size_t(w) * h * 3 / 2, 90);
  writeFrameStamp(pic.data(), w, h, {7, 0x80000001u});
  EXPECT_EQ(readFrameStamp(toBgra(pic, w, h).data(), w, h), (FrameStamp{7, 0x80000001u}));
}

}  // namespace
}  // namespace cam
