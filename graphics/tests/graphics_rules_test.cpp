// Colour resolution and mixing, font keys, picture size rules, image-list fitting, stored-graphic
// signatures, composed-icon pixel rules, emoji sizes, frame timing and emoji placement, the fast PNG
// writer's limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/color.h"
#include "graphics/emoji.h"
#include "graphics/font.h"
#include "graphics/picture_rules.h"
#include "graphics/png_write.h"
#include "resources/form_stream.h"

namespace {

vcl::FormValue intValue(int64_t v) {
  vcl::FormValue f;
  f.kind = vcl::FormValue::Integer;
  f.integer = v;
  return f;
}
vcl::FormValue identValue(const std::u16string& s, int kind = vcl::FormValue::Identifier) {
  vcl::FormValue f;
  f.kind = kind;
  f.text = s;
  return f;
}

constexpr vcl::Color kDefault = 0x123456;

TEST(Colors, ResolveIntegersNamesAndOtherKinds) {
  struct Case {
    vcl::FormValue value;
    vcl::Color expected;
  } cases[] = {
      {intValue(255), vcl::rgb(255, 0, 0)},
      {intValue(0x00696F20), 0x00696F20},
      {intValue(-16777201), vcl::systemColor(15)},  // 0xFF00000F: button face
      {intValue(int64_t(0x8000000F)), vcl::systemColor(15)},
      {intValue(0x1FFFFFFF), kDefault},  // "none" family
      {intValue(0x20000000), kDefault},  // "default" family
      {identValue(u"clBtnFace"), vcl::systemColor(15)},
      {identValue(u"clbtnface"), kDefault},  // names are case-sensitive
      {identValue(u"clRed"), vcl::rgb(255, 0, 0)},
      {identValue(u"clSkyBlue"), vcl::rgb(166, 202, 240)},
      {identValue(u"clMedGray"), vcl::rgb(160, 160, 164)},
      {identValue(u"clHotLight"), vcl::systemColor(26)},
      {identValue(u"clNoSuchColour"), kDefault},
      {identValue(u"clRed", vcl::FormValue::String), kDefault},  // a string is not a colour name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vcl::resolveColor(&c.value, kDefault), c.expected)
        << std::string(c.value.text.begin(), c.value.text.end()) << " " << c.value.integer;
  }
  EXPECT_EQ(vcl::resolveColor(nullptr, kDefault), kDefault);
}

TEST(Colors, BlendChannelsTruncateTowardZero) {
  const vcl::Color black = 0, white = vcl::rgb(255, 255, 255);
  EXPECT_EQ(vcl::blendColor(black, white, 50), vcl::rgb(127, 127, 127));
  EXPECT_EQ(vcl::blendColor(black, white, 0), black);
  EXPECT_EQ(vcl::blendColor(black, white, 100), white);
  // Falling channels truncate toward zero too: 255 + (0 - 255) x 33 / 100 = 255 - 84.
  EXPECT_EQ(vcl::blendColor(vcl::rgb(255, 10, 200), vcl::rgb(0, 20, 100), 33), vcl::rgb(171, 13, 167));
  // The top byte of either colour does not leak into the result.
  EXPECT_EQ(vcl::blendColor(0xFF000000u, 0xFF000000u, 50), 0u);
}

TEST(Colors, RightToLeftText) {
  EXPECT_TRUE(vcl::hasRtlText(u"abc \u0627 def"));
  EXPECT_TRUE(vcl::hasRtlText(u"\u05D0"));
  EXPECT_TRUE(vcl::hasRtlText(u"x\uFEFCy"));
  EXPECT_FALSE(vcl::hasRtlText(u"0123456789"));
  EXPECT_FALSE(vcl::hasRtlText(u""));
  EXPECT_FALSE(vcl::hasRtlText(u"\u0900\uFB1C"));
}

TEST(Fonts, CacheKeyIgnoresColourButNotCharset) {
  vcl::Font a, b;
  b.color = vcl::rgb(255, 0, 0);
  EXPECT_EQ(a.cacheKey(), b.cacheKey());
  EXPECT_EQ(a.cacheKey(), "Tahoma|-11|0000|1");
  b.charset = 178;
  EXPECT_NE(a.cacheKey(), b.cacheKey());
  a.bold = a.strikeOut = true;
  EXPECT_EQ(a.cacheKey(), "Tahoma|-11|1001|1");
  a.name = std::u16string(40, u'x');
  EXPECT_EQ(a.faceName().size(), 31u);
}

TEST(Pictures, SizeLimitsAndScaleDown) {
  EXPECT_FALSE(vcl::pictureSizeAllowed(20000, 10, false));
  EXPECT_FALSE(vcl::pictureSizeAllowed(20000, 10, true));
  EXPECT_FALSE(vcl::pictureSizeAllowed(10, 0, true));
  EXPECT_TRUE(vcl::pictureSizeAllowed(16384, 2048, true));  // exactly 33554432 pixels
  EXPECT_FALSE(vcl::pictureSizeAllowed(16384, 2049, true));
  // An unscaled decode keeps its full size in memory: held to 16 M pixels.
  EXPECT_TRUE(vcl::pictureSizeAllowed(4096, 4096, false));
  EXPECT_FALSE(vcl::pictureSizeAllowed(4097, 4096, false));

  EXPECT_EQ(vcl::scaleDownSize(640, 320, 64), (vcl::PixelSize{64, 32}));
  EXPECT_EQ(vcl::scaleDownSize(320, 640, 64), (vcl::PixelSize{32, 64}));
  EXPECT_EQ(vcl::scaleDownSize(64, 10, 64), (vcl::PixelSize{64, 10}));
  EXPECT_EQ(vcl::scaleDownSize(1000, 1, 10), (vcl::PixelSize{10, 1}));  // at least one pixel
  EXPECT_EQ(vcl::scaleDownSize(999, 500, 0), (vcl::PixelSize{999, 500}));
  EXPECT_EQ(vcl::scaleDownSize(3, 7, 2), (vcl::PixelSize{1, 2}));  // cut, not rounded: 0.857 -> 0 -> 1

  EXPECT_EQ(vcl::photoSize(4000, 3000, 1024), (vcl::PixelSize{1024, 768}));
  EXPECT_EQ(vcl::photoSize(300, 200, 1024), (vcl::PixelSize{300, 200}));  // never enlarged
  EXPECT_EQ(vcl::photoSize(1000, 333, 100), (vcl::PixelSize{100, 33}));
  EXPECT_TRUE(vcl::orientationSwapsSides(6));
  EXPECT_TRUE(vcl::orientationSwapsSides(8));
  EXPECT_FALSE(vcl::orientationSwapsSides(3));
}

TEST(Pictures, ImageListCellsAndDrawing) {
  struct Case {
    int pw, ph, cw, ch;
    vcl::Rect cell;
  } cells[] = {
      {16, 16, 16, 16, {0, 0, 16, 16}}, {32, 16, 16, 16, {0, 4, 16, 12}},  // wider: cell width, height 16 x 16 / 32
      {16, 32, 16, 16, {4, 0, 12, 16}}, {8, 8, 16, 16, {0, 0, 16, 16}},    // smaller square: grown to the cell height
      {100, 1, 16, 16, {0, 7, 16, 8}},                                     // at least one pixel
  };
  for (const auto& c : cells) EXPECT_EQ(vcl::cellPlacement(c.pw, c.ph, c.cw, c.ch), c.cell) << c.pw << "x" << c.ph;

  struct DrawCase {
    int pw, ph, cw, ch;
    vcl::Rect at;
  } draws[] = {
      {20, 20, 28, 28, {14, 24, 34, 44}},  // fits: unscaled, centred at (10, 20)
      {56, 28, 28, 28, {10, 27, 38, 41}},  // larger: scaled by 0.5
      {30, 90, 28, 28, {19, 20, 28, 48}},  // 9.33 rounds to 9
  };
  for (const auto& d : draws)
    EXPECT_EQ(vcl::imageListDrawRect(d.pw, d.ph, d.cw, d.ch, 10, 20), d.at) << d.pw << "x" << d.ph;
}

std::vector<uint8_t> graphic(const std::string& cls, const std::string& body) {
  const std::string bytes = char(cls.size()) + cls + body;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(Pictures, StoredGraphicSignatures) {
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  auto a = graphic("TPngImage", png + std::string(40, 'x'));
  EXPECT_EQ(vcl::findPictureStart(a.data(), a.size()), 10);
  auto b = graphic("TJPEGImage", std::string("\x00\x00\x00\x00\xFF\xD8\xFF", 7) + std::string(40, 'y'));
  EXPECT_EQ(vcl::findPictureStart(b.data(), b.size()), 15);
  auto c = graphic("TBitmap", "BM" + std::string(40, 'z'));
  EXPECT_EQ(vcl::findPictureStart(c.data(), c.size()), 8);
  // "BM" counts only within the first 21 positions; later it is just bytes.
  auto d = graphic("TSomeLongerGraphicName", "BM" + std::string(40, 'z'));
  EXPECT_EQ(vcl::findPictureStart(d.data(), d.size()), -1);
  auto e = graphic("TGIFImage", "GIF89a" + std::string(40, 'g'));
  EXPECT_EQ(vcl::findPictureStart(e.data(), e.size()), 10);
  // Short data are searched only up to length - 8, so a signature in the last 8 bytes is missed.
  auto f = graphic("TPngImage", std::string(4, 'q') + png);
  EXPECT_EQ(f.size(), 22u);
  EXPECT_EQ(vcl::findPictureStart(f.data(), f.size()), -1);
  // A signature past the first 64 positions of long data is not found.
  auto g = graphic("TPngImage", std::string(60, 'q') + png + std::string(20, 'q'));
  EXPECT_EQ(vcl::findPictureStart(g.data(), g.size()), -1);
  EXPECT_EQ(vcl::findPictureStart(a.data(), 15), -1);  // 15 bytes or fewer: nothing
  auto icon = graphic("TIcon", std::string(20, 0));
  EXPECT_TRUE(vcl::isIconGraphic(icon.data(), icon.size()));
  EXPECT_FALSE(vcl::isIconGraphic(a.data(), a.size()));
}

TEST(Pictures, PictureNames) {
  EXPECT_EQ(vcl::userIconNumber("U3"), 3);
  EXPECT_EQ(vcl::userIconNumber("U54"), 54);
  EXPECT_EQ(vcl::userIconNumber("U55"), -1);
  EXPECT_EQ(vcl::userIconNumber("U123"), -1);
  EXPECT_EQ(vcl::userIconNumber("U"), -1);
  EXPECT_EQ(vcl::userIconNumber("U3a"), -1);
  EXPECT_EQ(vcl::userIconNumber("u3"), -1);
  EXPECT_EQ(vcl::emojiPictureNumber("E5"), 5);
  EXPECT_EQ(vcl::emojiPictureNumber("E193"), 193);
  EXPECT_EQ(vcl::emojiPictureNumber("EX"), -1);
  EXPECT_EQ(vcl::emojiPictureNumber("E99999999999"), -1);
}

TEST(Pictures, CrossMarkMergeAndIconBox) {
  // S1 and S1X agree on pixel 0 (within 24), differ on pixel 1 (alpha 0 vs 255), and pixel 2 by
  // exactly 25 in one channel.
  uint32_t s7[3] = {0xAA000001, 0xAA000002, 0xAA000003};
  uint32_t s1[3] = {0xFF101010, 0x00000000, 0xFF000000};
  uint32_t s1x[3] = {0xFF202828, 0xFF0000FF, 0xFF000019};
  uint32_t out[3];
  vcl::mergeCrossMark(s7, s1, s1x, out, 3);
  EXPECT_EQ(out[0], s7[0]);
  EXPECT_EQ(out[1], s1x[1]);
  EXPECT_EQ(out[2], s1x[2]);

  // 4 x 3 picture: a dark visible pixel does not count, a bright transparent one neither.
  uint32_t px[12] = {0,          0,          0,          0,  //
                     0xFF101010, 0xFF00FF00, 0x00FFFFFF, 0,  //
                     0,          0,          0x80190000, 0};
  EXPECT_EQ(vcl::visibleIconBox(px, 4, 3, 4), (vcl::Rect{1, 1, 3, 3}));
  uint32_t none[4] = {0xFF000000, 0, 0x00FFFFFF, 0xFF181818};
  EXPECT_EQ(vcl::visibleIconBox(none, 2, 2, 2), vcl::Rect{});
}

TEST(Emoji, CodeTableAndDisplaySizes) {
  const auto& t = vcl::emojiCodeTable();
  ASSERT_EQ(t.size(), 212u);
  EXPECT_EQ(t.front(), 1);
  EXPECT_EQ(t[191], 192);
  EXPECT_EQ(t[192], 209);
  EXPECT_EQ(t.back(), 326);
  EXPECT_TRUE(vcl::isKnownEmoji(324));
  EXPECT_FALSE(vcl::isKnownEmoji(193));
  EXPECT_FALSE(vcl::isKnownEmoji(0));
  struct Case {
    int code;
    bool asset;
    int size;
  } cases[] = {{5, true, 52},   {5, false, 0},   {324, false, 96}, {321, false, 52},
               {193, false, 0}, {200, false, 0}, {326, false, 52}, {192, true, 52}};
  for (const auto& c : cases) EXPECT_EQ(vcl::emojiDisplaySizeFor(c.code, c.asset), c.size) << c.code;
}

std::vector<uint8_t> delays(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> v;
  for (uint32_t x : values) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
  }
  return v;
}

TEST(Emoji, GifFrameDelays) {
  auto p = delays({0, 1, 3, 25});
  auto t = vcl::FrameTiming::fromGifDelays(4, p.data(), p.size());
  EXPECT_EQ(t.delays, (std::vector<int>{20, 20, 30, 250}));
  EXPECT_EQ(t.totalMs, 320);
  // Fewer values than frames: the rest keep 100 ms; a partial value is ignored.
  auto q = delays({5});
  q.push_back(7);
  auto u = vcl::FrameTiming::fromGifDelays(3, q.data(), q.size());
  EXPECT_EQ(u.delays, (std::vector<int>{50, 100, 100}));
  // No property: 100 ms each; one frame or none counts as one frame.
  EXPECT_EQ(vcl::FrameTiming::fromGifDelays(0, nullptr, 0).delays, (std::vector<int>{100}));
  EXPECT_EQ(vcl::FrameTiming::fromGifDelays(2, nullptr, 0).totalMs, 200);
  // Huge delays cannot overflow the total.
  auto big = delays({0xFFFFFFFF, 0xFFFFFFFF});
  EXPECT_GT(vcl::FrameTiming::fromGifDelays(2, big.data(), big.size()).totalMs, 0);
}

TEST(Emoji, FrameAtTime) {
  vcl::FrameTiming t;
  t.delays = {100, 200, 300};
  t.frameCount = 3;
  t.totalMs = 600;
  struct Case {
    uint32_t t;
    int frame;
  } cases[] = {{50, 0},  {99, 0},  {100, 1}, {150, 1}, {299, 1},        {300, 2},
               {350, 2}, {599, 2}, {600, 0}, {650, 0}, {0xFFFFFFFFu, 2}};  // 4294967295 mod 600 = 495
  for (const auto& c : cases) EXPECT_EQ(t.frameAt(c.t), c.frame) << c.t;
  vcl::FrameTiming empty;
  empty.delays.clear();
  EXPECT_EQ(empty.frameAt(123), 0);
}

TEST(Emoji, PlacementScalesTheContentBoxAndSways) {
  // A 20 x 10 content box into a 40 x 40 box: scale 2, centred vertically.
  auto p = vcl::placeEmoji(5, true, 0, 20, 10, 100, 200, 40, 40);
  EXPECT_DOUBLE_EQ(p.width, 40);
  EXPECT_DOUBLE_EQ(p.height, 20);
  EXPECT_DOUBLE_EQ(p.x, 100);
  EXPECT_DOUBLE_EQ(p.y, 210);
  // Codes 321 and 323 reserve two pixels and move with the clock, only when animated.
  auto still = vcl::placeEmoji(321, false, 350, 10, 10, 0, 0, 52, 52);
  EXPECT_DOUBLE_EQ(still.height, 52);
  auto sway = vcl::placeEmoji(321, true, 350, 10, 10, 0, 0, 52, 52);  // a quarter cycle: +1 pixel
  EXPECT_DOUBLE_EQ(sway.height, 50);
  EXPECT_NEAR(sway.y, 1 + 1, 1e-9);
  EXPECT_FALSE(vcl::emojiAnimates(40, true));
  EXPECT_TRUE(vcl::emojiAnimates(241, true));
  EXPECT_FALSE(vcl::emojiAnimates(241, false));

  // The content box grows over frames by pixels with alpha above 16.
  uint32_t f1[4] = {0x10FFFFFF, 0x11000000, 0, 0};
  uint32_t f2[4] = {0, 0, 0, 0xFF000000};
  vcl::Rect box;
  vcl::growContentBox(box, f1, 2, 2, 2);
  EXPECT_EQ(box, (vcl::Rect{1, 0, 2, 1}));
  vcl::growContentBox(box, f2, 2, 2, 2);
  EXPECT_EQ(box, (vcl::Rect{1, 0, 2, 2}));
}

}  // namespace

namespace {

// SOI, an APP0, an APP1 Exif with one IFD entry, then a scan.
std::vector<uint8_t> jpegWithOrientation(bool little, int orientation, bool withApp0 = true) {
  std::vector<uint8_t> j = {0xFF, 0xD8};
  if (withApp0) j.insert(j.end(), {0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F'});
  std::vector<uint8_t> tiff;
  auto p16 = [&](uint32_t v) {
    if (little)
      tiff.insert(tiff.end(), {uint8_t(v), uint8_t(v >> 8)});
    else
      tiff.insert(tiff.end(), {uint8_t(v >> 8), uint8_t(v)});
  };
  auto p32 = [&](uint32_t v) {
    if (little)
      tiff.insert(tiff.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    else
      tiff.insert(tiff.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  };
  tiff.insert(tiff.end(), little ? std::initializer_list<uint8_t>{'I', 'I'} : std::initializer_list<uint8_t>{'M', 'M'});
  p16(42);
  p32(8);
  p16(2);
  p16(0x010F), p16(2), p32(4), p32(0);  // another tag first
  p16(0x0112), p16(3), p32(1), p16(uint32_t(orientation)), p16(0);
  p32(0);
  size_t len = 2 + 6 + tiff.size();
  j.insert(j.end(), {0xFF, 0xE1, uint8_t(len >> 8), uint8_t(len)});
  j.insert(j.end(), {'E', 'x', 'i', 'f', 0, 0});
  j.insert(j.end(), tiff.begin(), tiff.end());
  j.insert(j.end(), {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9});
  return j;
}

TEST(Pictures, JpegExifOrientation) {
  EXPECT_EQ(vcl::jpegExifOrientation(jpegWithOrientation(true, 6).data(), jpegWithOrientation(true, 6).size()), 6);
  auto mm = jpegWithOrientation(false, 8, false);
  EXPECT_EQ(vcl::jpegExifOrientation(mm.data(), mm.size()), 8);
  auto j = jpegWithOrientation(true, 3);
  EXPECT_EQ(vcl::jpegExifOrientation(j.data(), j.size()), 3);
  // Every truncation is refused or still finds nothing past the end; never a read out of bounds.
  for (size_t cut = 0; cut < j.size(); ++cut) {
    std::vector<uint8_t> part(j.begin(), j.begin() + cut);
    int o = vcl::jpegExifOrientation(part.data(), part.size());
    EXPECT_TRUE(o == 0 || o == 3) << cut;
  }
  // A segment length past the end, a wrong TIFF magic, no JPEG at all.
  auto bad = j;
  bad[13] = 0xFF;
  EXPECT_EQ(vcl::jpegExifOrientation(bad.data(), bad.size()), 0);
  bad = j;
  bad[22] = 43;  // "II" 43 instead of 42
  EXPECT_EQ(vcl::jpegExifOrientation(bad.data(), bad.size()), 0);
  const uint8_t png[] = {0x89, 'P', 'N', 'G', 0, 0, 0, 0};
  EXPECT_EQ(vcl::jpegExifOrientation(png, sizeof png), 0);
}

// The fast PNG writer refuses sizes out of range and files that would reach the limit; a file ends
// with the end chunk and its well-known checksum.
TEST(StoredPng, LimitsAndEnd) {
  std::vector<uint32_t> px(64 * 64, 0xFF336699u);
  EXPECT_TRUE(vcl::writeStoredPng(nullptr, 4, 4, 1u << 20).empty());
  EXPECT_TRUE(vcl::writeStoredPng(px.data(), 0, 4, 1u << 20).empty());
  EXPECT_TRUE(vcl::writeStoredPng(px.data(), 1, 8193, 1u << 30).empty());
  const std::string png = vcl::writeStoredPng(px.data(), 64, 64, 1u << 20);
  ASSERT_FALSE(png.empty());
  // 64 rows of a filter byte and 64 RGB pixels in one stored block
  EXPECT_EQ(png.size(), 8 + 25 + 12 + 2 + 5 + 64 * (1 + 64 * 3) + 4 + 12u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
  EXPECT_EQ(png.substr(png.size() - 12), std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
  EXPECT_TRUE(vcl::writeStoredPng(px.data(), 64, 64, png.size()).empty());
  EXPECT_EQ(vcl::writeStoredPng(px.data(), 64, 64, png.size() + 1), png);
}

}  // namespace
