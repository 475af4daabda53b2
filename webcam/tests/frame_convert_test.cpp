/*
 * Runs synthetic pictures through the scaler and checks the bytes that come out. Most tests build
 * a frame from a drawn pattern or a hand-filled plane, pass it through the convert helpers to
 * scaleCropToQvga, and compare the 320x240 I420 result with a reference conversion, a pinned
 * checksum or values worked out by hand. Others call the parts underneath directly: scalePlane
 * against a plain per-sample sum, and buildSampleTable against known positions. The way back,
 * i420ToBgra, is checked on single pixels. The tests share helpers but no state, so they can run
 * in any order.
 */
#include "webcam/frame_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "webcam/test_frames.h"

namespace cam {
namespace {

// 32-bit FNV-1a: the byte is xored in before the multiply, and the product wraps modulo 2^32. The
// pinned checksums depend on that order and on those two constants.
uint32_t fnv1a(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

std::vector<uint8_t> pattern(int w, int h, uint32_t frame) {
  // Widening w first keeps the product in size_t. An I420 picture is w * h luma bytes plus two
  // quarter-size chroma planes: 320x240 gives 76800 + 38400 = 115200. The formula fits even sizes.
  std::vector<uint8_t> v(static_cast<size_t>(w) * h * 3 / 2);
  drawTestPattern(v.data(), w, h, frame);
  return v;
}

// Chroma pulled towards grey, as real cameras deliver it, so chroma PSNR measures the scaler and not
// the BGR round trip's saturation limits.
std::vector<uint8_t> reference(int w, int h) {
  auto v = pattern(w, h, 7);
  // Starting at w * h leaves the luma alone. The difference is a signed int, so both sides of grey
  // shrink alike: 240 becomes 128 + 37 = 165 and 16 becomes 128 - 37 = 91.
  for (size_t i = static_cast<size_t>(w) * h; i < v.size(); ++i) v[i] = static_cast<uint8_t>(128 + (v[i] - 128) / 3);
  return v;
}

std::vector<uint8_t> convert(const SourceFrame& f, bool mirror = false) {
  std::vector<uint8_t> out(kPicSize, 0);
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value. After a failure the buffer is still returned and the caller's comparisons run on it.
  EXPECT_TRUE(scaleCropToQvga(f, out.data(), mirror));
  return out;
}

std::vector<uint8_t> convertI420(const std::vector<uint8_t>& i420, int w, int h, bool mirror = false) {
  // The stride equals the width, so the planes are taken as tightly packed. The frame borrows the
  // vector's memory, which must stay alive until the conversion returns.
  SourceFrame f{kI420, i420.data(), w, w, h, false, 0};
  return convert(f, mirror);
}

TEST(FrameConvert, RejectsMissingDataAndTinyFrames) {
  std::vector<uint8_t> buf(64, 0), out(kPicSize);
  EXPECT_FALSE(scaleCropToQvga({kI420, nullptr, 4, 4, 4, false, 0}, out.data(), false));
  EXPECT_FALSE(scaleCropToQvga({kI420, buf.data(), 4, 1, 4, false, 0}, out.data(), false));
  EXPECT_FALSE(scaleCropToQvga({kI420, buf.data(), 4, 4, 1, false, 0}, out.data(), false));
  // 9 stands in the layout field here, and such a number must be refused although data and size
  // are fine.
  EXPECT_FALSE(scaleCropToQvga({9, buf.data(), 4, 4, 4, false, 0}, out.data(), false));
  // Two by two is the smallest size accepted here; the cases above show a side of 1 being refused.
  EXPECT_TRUE(scaleCropToQvga({kI420, buf.data(), 2, 2, 2, false, 0}, out.data(), false));
}

// Every layout, padded or not, bottom-up or not, against the I420 reference conversion.
TEST(FrameConvert, EveryLayoutMatchesTheReference) {
  const int w = 640, h = 480;
  const auto ref = reference(w, h);
  // The reference passes through the same scaler, so the comparisons below measure how a layout is
  // read and not what scaling does to the picture.
  const auto R = convertI420(ref, w, h);
  struct Case {
    const char* name;
    int layout, padBytes, padRows;
    bool bottomUp;
  } cases[] = {
      {"NV12", kNv12, 0, 0, false},         {"NV12 padded", kNv12, 32, 8, false},
      {"I420 padded", kI420, 32, 8, false}, {"YV12", kYv12, 0, 0, false},
      {"YV12 padded", kYv12, 32, 8, false}, {"YUY2", kYuy2, 0, 0, false},
      {"YUY2 padded", kYuy2, 32, 0, false}, {"UYVY", kUyvy, 0, 0, false},
      {"BGRA", kBgra, 0, 0, false},         {"BGRA bottom-up", kBgra, 0, 0, true},
      {"BGR", kBgr, 0, 0, false},           {"BGR bottom-up padded", kBgr, 32, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFrame t;
    makeTestFrame(t, c.layout, ref.data(), w, h, c.padBytes, c.padRows, c.bottomUp);
    const auto out = convert(t.frame);
    const double py = psnrBytes(out.data(), R.data(), kLumaSize);
    const double puv = psnrBytes(out.data() + kUOffset, R.data() + kUOffset, kPicSize - kUOffset);
    // This relies on the numbering of the layouts: the YUV ones must lie below kBgra, and kBgr
    // must not. A layout added out of that order would be held to the wrong limits.
    if (c.layout < kBgra) {
      // The YUV layouts carry the same samples: the result is exact.
      EXPECT_EQ(py, 99.0);
      EXPECT_EQ(puv, 99.0);
    } else {
      // The picture went to RGB and back, with rounding on both ways, so closeness is asked for
      // and not equality.
      EXPECT_GT(py, 30.0);
      EXPECT_GT(puv, 28.0);
    }
  }
}

// Pinned outputs of the scaler's arithmetic, one per code path.
TEST(FrameConvert, GoldenChecksums) {
  const auto ref = reference(640, 480);
  const auto wide = pattern(1280, 720, 3);
  TestFrame nv12, bgr, yuy2;
  // Row padding and extra rows are part of the input, so a reader that takes the width for the
  // stride, or the picture height for the plane height, changes the checksum.
  makeTestFrame(nv12, kNv12, wide.data(), 1280, 720, 64, 16);
  makeTestFrame(bgr, kBgr, ref.data(), 640, 480, 4, 0, true);
  makeTestFrame(yuy2, kYuy2, ref.data(), 640, 480);
  const auto a = convert(nv12.frame), b = convert(bgr.frame), c = convert(yuy2.frame, true);
  const auto d = convertI420(pattern(160, 120, 1), 160, 120);
  // One changed output byte changes the sum. The inputs come from the pattern and frame helpers,
  // so a change there moves these numbers just as a change in the scaler's rounding does.
  EXPECT_EQ(fnv1a(a.data(), a.size()), 2985611333u) << "nv12 1280x720";
  EXPECT_EQ(fnv1a(b.data(), b.size()), 3981099735u) << "bgr bottom-up";
  EXPECT_EQ(fnv1a(c.data(), c.size()), 2562817381u) << "yuy2 mirrored";
  EXPECT_EQ(fnv1a(d.data(), d.size()), 3158705013u) << "upscale";
}

// A frame whose luma is 200 inside the expected crop and 0 outside: the output must be 200 throughout.
TEST(FrameConvert, CropsToFourThreeAroundTheCentre) {
  // The margins follow from the 4:3 shape: 720 rows allow 960 columns, leaving (1280 - 960) / 2 =
  // 160 on each side, and 480 columns allow 360 rows, leaving (640 - 360) / 2 = 140 above and
  // below.
  struct Case {
    int w, h, cropX, cropY;
  } cases[] = {{640, 480, 0, 0}, {1280, 720, 160, 0}, {480, 640, 0, 140}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    std::vector<uint8_t> f(static_cast<size_t>(c.w) * c.h * 3 / 2, 128);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const bool inside = x >= c.cropX && x < c.w - c.cropX && y >= c.cropY && y < c.h - c.cropY;
        f[static_cast<size_t>(y) * c.w + x] = inside ? 200 : 0;
      }
    const auto out = convertI420(f, c.w, c.h);
    // Equality with 200 also proves that no sample outside the crop is blended in at its edge,
    // since a zero with a noticeable weight would darken the pixel.
    for (size_t i = 0; i < kLumaSize; ++i) ASSERT_EQ(out[i], 200) << "at " << i;
  }
}

TEST(FrameConvert, OddSizesIgnoreTheLastColumnAndRow) {
  const auto ref = reference(640, 480);
  const auto R = convertI420(ref, 640, 480);
  for (int layout : {kI420, kBgra}) {
    SCOPED_TRACE(layout);
    // The same picture with one more column and row of garbage, stored in its own buffer.
    TestFrame t;
    makeTestFrame(t, layout, ref.data(), 640, 480);
    if (layout == kI420) {
      // Filled with 0xFF so that reading the extra column or row shows in the result. Two bytes
      // per pixel is more than the planes need.
      std::vector<uint8_t> odd(641 * 481 * 2, 0xFF);
      // Rows are copied one at a time because the strides differ, 641 against 640. Column 640 and
      // row 480 keep the filler.
      for (int y = 0; y < 480; ++y) std::memcpy(&odd[y * 641], &ref[y * 640], 640);
      // Chroma of a 641-wide I420 frame: stride 641 / 2 = 320, the same 320 samples per row.
      uint8_t* u = odd.data() + 641 * 481;
      for (int y = 0; y < 240; ++y) std::memcpy(u + y * 320, &ref[640 * 480 + y * 320], 320);
      // The V plane follows after 240 chroma rows, as 481 / 2 rounds down to 240.
      uint8_t* v = u + 320 * 240;
      for (int y = 0; y < 240; ++y) std::memcpy(v + y * 320, &ref[640 * 480 + 320 * 240 + y * 320], 320);
      const auto out = convert({kI420, odd.data(), 641, 641, 481, false, 0});
      EXPECT_EQ(out, R);
    } else {
      for (bool bottomUp : {false, true}) {
        std::vector<uint8_t> odd(static_cast<size_t>(641 * 4) * 481, 0xFF);
        for (int y = 0; y < 480; ++y) {
          // For bottom-up storage picture row 0 lands in stored row 480 and row 479 in stored row
          // 1, which leaves the filler in stored row 0.
          const int stored = bottomUp ? 480 - y : y;  // the extra row is the picture's last
          std::memcpy(&odd[static_cast<size_t>(stored) * 641 * 4], &t.bytes[static_cast<size_t>(y) * 640 * 4], 640 * 4);
        }
        // Compared with the even-sized BGRA frame and not with R, because the RGB round trip is
        // not exact.
        const auto even = convert(t.frame);
        const auto out = convert({kBgra, odd.data(), 641 * 4, 641, 481, bottomUp, 0});
        EXPECT_EQ(out, even) << "bottom-up " << bottomUp;
      }
    }
  }
}

TEST(FrameConvert, MirrorTurnsALeftToRightRampAround) {
  std::vector<uint8_t> f(320 * 240 * 3 / 2, 128);
  // The ramp runs from 16 at column 0 to 16 + 200 = 216 at column 319, so the two ends cannot be
  // confused after mirroring.
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) f[y * 320 + x] = static_cast<uint8_t>(16 + x * 200 / 319);
  const auto plain = convertI420(f, 320, 240);
  const auto mirrored = convertI420(f, 320, 240, true);
  EXPECT_EQ(plain, f);  // same size: the identity
  for (int x = 0; x < 320; ++x) EXPECT_EQ(mirrored[100 * 320 + x], f[100 * 320 + 319 - x]);
  EXPECT_EQ(convertI420(mirrored, 320, 240, true), f);
}

TEST(FrameConvert, BottomUpRgbMatchesItsTopDownTwin) {
  const auto ref = reference(640, 480);
  for (int layout : {kBgra, kBgr}) {
    TestFrame top, bottom;
    makeTestFrame(top, layout, ref.data(), 640, 480);
    makeTestFrame(bottom, layout, ref.data(), 640, 480, 0, 0, true);
    // Were the flag ignored, one picture would come out upside down. Equality is exact because
    // both frames hold the same pixels.
    EXPECT_EQ(convert(top.frame), convert(bottom.frame)) << layout;
  }
}

TEST(FrameConvert, I420ToBgraBlackAndWhitePoints) {
  // Luma 16 and 235 are the ends of the limited range, and values beyond them must clamp instead
  // of wrapping. The last row is saturated red.
  struct Case {
    uint8_t y, u, v, b, g, r;
  } cases[] = {{16, 128, 128, 0, 0, 0},
               {235, 128, 128, 255, 255, 255},
               {0, 128, 128, 0, 0, 0},
               {255, 128, 128, 255, 255, 255},
               {81, 90, 240, 0, 0, 255}};
  for (const Case& c : cases) {
    uint8_t out[4];
    // A picture of one pixel: the planes are single bytes inside the case, and the output is one
    // four-byte pixel.
    i420ToBgra(&c.y, 1, &c.u, 1, &c.v, 1, 1, 1, out, 4);
    EXPECT_NEAR(out[0], c.b, 1) << int(c.y);
    EXPECT_NEAR(out[1], c.g, 1) << int(c.y);
    EXPECT_NEAR(out[2], c.r, 1) << int(c.y);
    EXPECT_EQ(out[3], 255);
  }
}

TEST(FrameConvert, RgbBlackAndWhiteBecomeLimitedRange) {
  for (uint8_t level : {uint8_t{0}, uint8_t{255}}) {
    std::vector<uint8_t> f(64 * 48 * 4, level);
    const auto out = convert({kBgra, f.data(), 64 * 4, 64, 48, false, 0});
    // Equal B, G and R carry no colour, so chroma sits at 128 while luma takes the limited range's
    // ends, 16 and 235. The source is flat, so upscaling it from 64x48 adds nothing.
    EXPECT_EQ(out[0], level ? 235 : 16);
    EXPECT_EQ(out[kUOffset], 128);
    EXPECT_EQ(out[kVOffset], 128);
  }
}

TEST(FrameConvert, TestPatternMovesOnlyItsRampAndBar) {
  const auto a = pattern(320, 240, 10), b = pattern(320, 240, 11);
  EXPECT_NE(std::memcmp(a.data(), b.data(), kLumaSize), 0);
  EXPECT_EQ(std::memcmp(a.data() + kLumaSize, b.data() + kLumaSize, kPicSize - kLumaSize), 0);
  // Rows outside the bar are the ramp alone, the same in every row.
  EXPECT_EQ(std::memcmp(a.data(), a.data() + 10 * 320, 320), 0);
  EXPECT_EQ(a[120 * 320 + 40], 235);  // frame 10: the bar starts at column 40
  // Integer division makes this 5100 / 319 = 15, and 15 + 40 = 55.
  EXPECT_EQ(a[0], (3 * 10 * 170 / 319) % 180 + 40);
}

// The bilinear sum evaluated sample by sample as written, for checking the scaler's faster forms.
std::vector<uint8_t> referencePlane(const PlaneView& p, int refW, int refH, int outW, int outH, bool mirror, double cx,
                                    double cy, double cw, double ch) {
  std::vector<Tap> cols, rows;
  // The last argument converts frame units to samples of this plane: 1 when the plane has the
  // frame's size, 0.5 for a chroma plane of half its width. Mirroring applies to the columns
  // alone.
  buildSampleTable(cols, outW, p.width, mirror, cx, cw, static_cast<double>(p.width) / refW);
  buildSampleTable(rows, outH, p.height, false, cy, ch, static_cast<double>(p.height) / refH);
  std::vector<uint8_t> out(static_cast<size_t>(outW) * outH);
  auto at = [&](int row, int col) {
    return int{p.data[static_cast<size_t>(row) * p.stride + static_cast<size_t>(col) * p.step]};
  };
  for (int y = 0; y < outH; ++y)
    for (int x = 0; x < outW; ++x) {
      const Tap& c = cols[x];
      const Tap& r = rows[y];
      // Both weights are out of 256, so the sum is scaled by 65536 and 32768 rounds it to nearest.
      // With row weight 0, column weight 128 and samples 10 and 21 it is 256 * 3968 + 32768 =
      // 1048576, giving 16. The largest sum, 255 * 65536 + 32768, fits an int and shifts to 255,
      // so no clamp is needed.
      const int v =
          (r.weight * (c.weight * at(r.index1, c.index1) + (256 - c.weight) * at(r.index1, c.index0)) +
           (256 - r.weight) * (c.weight * at(r.index0, c.index1) + (256 - c.weight) * at(r.index0, c.index0)) +
           32768) >>
          16;
      out[static_cast<size_t>(y) * outW + x] = static_cast<uint8_t>(v);
    }
  return out;
}

// Noise-like plane content, so that every tap and weight shows in the result.
std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    // A linear congruential step modulo 2^32. The top byte is taken because the low bits of such a
    // generator repeat after short periods.
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

// Sources whose sample positions fall on samples (weights 0) or between them (2:1, 4.5:1, upscaling),
// mirrored or not, with sample steps of planar, interleaved and packed layouts and padded rows.
TEST(FrameConvert, PlaneScalingEqualsTheBilinearSum) {
  struct Case {
    int w, h, step, pad, outW, outH;
    bool mirror;
  } cases[] = {{1280, 720, 1, 0, 320, 240, false},
               {1280, 720, 1, 0, 320, 240, true},
               {640, 480, 1, 16, 320, 240, false},
               {640, 480, 2, 0, 160, 120, true},
               {1920, 1080, 1, 0, 320, 240, false},
               {1920, 1080, 2, 8, 160, 120, false},
               {160, 120, 1, 0, 320, 240, false},
               {161, 121, 4, 3, 320, 240, true},
               {2, 2, 1, 0, 320, 240, false},
               {3, 2, 2, 0, 160, 120, true},
               {1280, 720, 4, 0, 160, 120, false},
               {333, 250, 1, 5, 320, 240, true},
               // rows on samples and columns between them, and the other way round
               {1280, 720, 1, 0, 300, 240, false},
               {1280, 720, 2, 0, 320, 200, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " step " + std::to_string(c.step) +
                 (c.mirror ? " mirrored" : ""));
    // Strides count bytes, so 161 samples of step 4 with 3 bytes of padding give 647.
    const int stride = c.w * c.step + c.pad;
    const auto src = noise(static_cast<size_t>(stride) * c.h, uint32_t(c.w * 7 + c.h));
    const PlaneView p{src.data(), stride, c.step, c.w, c.h};
    // A 4:3 crop of the plane in its own units, as the luma of a frame of that size gets.
    const double cw = std::min<double>(c.w, c.h * 4.0 / 3), ch = std::min<double>(c.h, c.w * 3.0 / 4);
    const double cx = (c.w - cw) / 2, cy = (c.h - ch) / 2;
    // The output rows are three bytes longer than the picture, and the 0xEE in that gap must
    // survive, which catches a fast path writing past the end of its row.
    std::vector<uint8_t> out(static_cast<size_t>(c.outW + 3) * c.outH, 0xEE);
    scalePlane(p, c.w, c.h, out.data(), c.outW + 3, c.outW, c.outH, c.mirror, cx, cy, cw, ch);
    const auto want = referencePlane(p, c.w, c.h, c.outW, c.outH, c.mirror, cx, cy, cw, ch);
    // The expected plane is tightly packed and the output is not, so they are compared row by row.
    for (int y = 0; y < c.outH; ++y) {
      ASSERT_EQ(std::memcmp(out.data() + static_cast<size_t>(y) * (c.outW + 3),
                            want.data() + static_cast<size_t>(y) * c.outW, static_cast<size_t>(c.outW)),
                0)
          << "row " << y;
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(out[static_cast<size_t>(y) * (c.outW + 3) + c.outW + k], 0xEE) << "row " << y;
    }
  }
}

TEST(FrameConvert, SampleTableClampsAtTheEdges) {
  std::vector<Tap> t;
  // Positions are taken at sample centres. Two source samples per output put the first at 0.5 * 2
  // - 0.5 = 0.5 and the last at 3.5 * 2 - 0.5 = 6.5, between samples 6 and 7.
  buildSampleTable(t, 4, 8, false, 0, 8, 1.0);
  EXPECT_EQ(t.front().index0, 0);
  EXPECT_EQ(t.front().weight, 128);  // position 0.5
  EXPECT_EQ(t.back().index0, 6);
  EXPECT_EQ(t.back().index1, 7);
  // Here the first position is 0.5 * 0.25 - 0.5 = -0.375 and the last 1.375, both outside the two
  // samples. The table is reused, so the call must replace the old entries for front and back to
  // hold.
  buildSampleTable(t, 8, 2, false, 0, 2, 1.0);  // upscaling clamps at both ends
  EXPECT_EQ(t.front().index0, 0);
  EXPECT_EQ(t.front().weight, 0);
  EXPECT_EQ(t.back().index0, 1);
  EXPECT_EQ(t.back().index1, 1);
  buildSampleTable(t, 4, 8, true, 0, 8, 1.0);
  // Mirrored, the first output takes position 6.5, the one that was last before.
  EXPECT_EQ(t.front().index0, 6);
}

}  // namespace
}  // namespace cam
