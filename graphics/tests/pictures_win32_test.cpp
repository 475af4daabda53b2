// Pictures under Wine with GDI+: decoding with its limits and caches, named pack pictures and the
// composed icons, scaled copies, blending, image lists, PNG and photo encoding, fonts, emoji.
#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>
#include <commctrl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/animated_image.h"
#include "graphics/bitmap.h"
#include "graphics/color.h"
#include "graphics/emoji.h"
#include "graphics/font.h"
#include "graphics/gdiplus_util_win32.h"
#include "graphics/png_write.h"
#include "resources/asset_pack.h"
#include "resources/form_stream.h"

namespace {

class Pictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vcl::loadAssetPack();
    vcl::startGraphics();
  }
};

// A PNG of that size (one opaque red pixel at 0,0, the rest transparent), made with GDI+.
std::vector<uint8_t> makePng(int w, int h) {
  Gdiplus::Bitmap b(w, h, PixelFormat32bppARGB);
  b.SetPixel(0, 0, Gdiplus::Color(255, 255, 0, 0));
  CLSID png;
  EXPECT_TRUE(vcl::encoderClsid(L"image/png", &png));
  IStream* s = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &s);
  b.Save(s, &png, nullptr);
  HGLOBAL mem;
  GetHGlobalFromStream(s, &mem);
  STATSTG st{};
  s->Stat(&st, STATFLAG_NONAME);
  const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(mem));
  std::vector<uint8_t> out(p, p + st.cbSize.QuadPart);
  GlobalUnlock(mem);
  s->Release();
  return out;
}

uint32_t pixel(const vcl::Bitmap* b, int x, int y) { return b->pixels()[y * b->width + x]; }

TEST_F(Pictures, DecodeLimitsScalingAndCacheKeys) {
  auto wide = makePng(20000, 10);
  EXPECT_EQ(vcl::decodeImage(wide.data(), wide.size(), false, 0), nullptr);
  EXPECT_EQ(vcl::decodeImage(wide.data(), wide.size(), false, 64), nullptr);
  auto pic = makePng(640, 320);
  std::unique_ptr<vcl::Bitmap> small(vcl::decodeImage(pic.data(), pic.size(), false, 64));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 64);
  EXPECT_EQ(small->height, 32);
  EXPECT_TRUE(small->scaledDown);
  std::unique_ptr<vcl::Bitmap> full(vcl::decodeImage(pic.data(), pic.size(), false, 0));
  ASSERT_TRUE(full);
  EXPECT_FALSE(full->scaledDown);
  EXPECT_EQ(pixel(full.get(), 0, 0), 0xFFFF0000u);  // BGRA premultiplied: opaque red
  EXPECT_EQ(pixel(full.get(), 1, 0), 0u);
  const uint8_t junk[] = "not a picture at all";
  EXPECT_EQ(vcl::decodeImage(junk, sizeof junk, false, 0), nullptr);
  EXPECT_EQ(vcl::decodeImage(nullptr, 0, true, 0), nullptr);

  // The cache keeps one result per source and never hands out another picture's bitmap for
  // bytes that now sit where earlier bytes were.
  auto a = makePng(3, 3), b = makePng(5, 4);
  std::vector<uint8_t> buf(std::max(a.size(), b.size()) + 16, 0);
  std::memcpy(buf.data(), a.data(), a.size());
  vcl::Bitmap* first = vcl::decodeImage(buf.data(), a.size(), true, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(vcl::decodeImage(buf.data(), a.size(), true, 0), first);
  std::memcpy(buf.data(), b.data(), b.size());
  vcl::Bitmap* second = vcl::decodeImage(buf.data(), b.size(), true, 0);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->width, 5);
  EXPECT_EQ(first->width, 3);
}

TEST_F(Pictures, NamedPackPicturesAndComposedIcons) {
  vcl::Bitmap* u3 = vcl::getPackBitmap("U3");  // MOBILE_U3 is 32 x 32: its 28 x 28 copy
  ASSERT_TRUE(u3);
  EXPECT_EQ(u3->width, 28);
  EXPECT_EQ(u3->height, 28);
  EXPECT_EQ(vcl::getPackBitmap("U3"), u3);
  vcl::Bitmap* u44 = vcl::getPackBitmap("U44");
  ASSERT_TRUE(u44);
  EXPECT_EQ(u44->width, 28);
  EXPECT_EQ(vcl::getPackBitmap("U55"), nullptr);  // only "P:U55", which does not exist
  EXPECT_EQ(vcl::getPackBitmap("U123"), nullptr);
  EXPECT_EQ(vcl::getPackBitmap("NOSUCHPICTURE"), nullptr);

  vcl::Bitmap* s7 = vcl::getPackBitmap("S7");
  vcl::Bitmap* s7x = vcl::getPackBitmap("S7X");
  vcl::Bitmap* s1 = vcl::getPackBitmap("S1");
  vcl::Bitmap* s1x = vcl::getPackBitmap("S1X");
  ASSERT_TRUE(s7 && s7x && s1 && s1x);
  ASSERT_EQ(s7->width, 24);
  ASSERT_EQ(s7x->width, 24);
  ASSERT_EQ(s7x->height, 24);
  int differ = 0, crossed = 0;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      uint32_t p1 = pixel(s1, x, y), p1x = pixel(s1x, x, y);
      bool mark = false;
      for (int sh = 0; sh < 32; sh += 8) mark |= std::abs(int((p1 >> sh) & 255) - int((p1x >> sh) & 255)) > 24;
      uint32_t expected = mark ? p1x : pixel(s7, x, y);
      EXPECT_EQ(pixel(s7x, x, y), expected) << x << "," << y;
      differ += pixel(s7x, x, y) != pixel(s7, x, y);
      crossed += mark;
    }
  }
  EXPECT_GT(crossed, 20);  // the cross mark is there
  EXPECT_GT(differ, 0);
  // The airplane is cropped to its bright pixels and clipped to a circle: the corners are empty,
  // the middle is the orange airplane.
  EXPECT_EQ(pixel(s7, 0, 0) >> 24, 0u);
  EXPECT_EQ(pixel(s7, 23, 23) >> 24, 0u);
  EXPECT_GT(pixel(s7, 12, 8) >> 24, 200u);

  // E5 is a known emoji picture: registered, so blending draws the animated emoji. E193 is not.
  vcl::Bitmap* e5 = vcl::getPackBitmap("E5");
  vcl::Bitmap* e193 = vcl::getPackBitmap("E193");
  ASSERT_TRUE(e5 && e193);
  EXPECT_EQ(vcl::emojiCodeOfBitmap(e5), 5);
  EXPECT_EQ(vcl::emojiCodeOfBitmap(e193), 0);
}

TEST_F(Pictures, FormPicturesIconsAndScaledCopies) {
  // A stored icon shows the program icon.
  std::vector<uint8_t> icon = {5, 'T', 'I', 'c', 'o', 'n'};
  icon.resize(40, 0);
  vcl::FormValue v;
  v.kind = vcl::FormValue::Binary;
  v.data = icon.data();
  v.dataLength = icon.size();
  EXPECT_EQ(vcl::decodeFormPicture(v), vcl::getPackBitmap("APPICON"));
  ASSERT_TRUE(vcl::getPackBitmap("APPICON"));
  std::vector<uint8_t> stored = {9, 'T', 'P', 'n', 'g', 'I', 'm', 'a', 'g', 'e'};
  auto png = makePng(7, 6);
  stored.insert(stored.end(), png.begin(), png.end());
  v.data = stored.data();
  v.dataLength = stored.size();
  vcl::Bitmap* decoded = vcl::decodeFormPicture(v);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 7);
  v.dataLength = 15;
  EXPECT_EQ(vcl::decodeFormPicture(v), nullptr);
  v.kind = vcl::FormValue::String;
  EXPECT_EQ(vcl::decodeFormPicture(v), nullptr);

  // Scaled copies: cached per size; a bitmap keeps one large copy, but a holder keeps its copy.
  vcl::Bitmap* u1 = vcl::getPackBitmap("U1");
  ASSERT_TRUE(u1);
  auto big = u1->scaled(200, 200);
  ASSERT_TRUE(big);
  EXPECT_EQ(u1->scaled(200, 200), big);
  auto small = u1->scaled(14, 14);
  auto bigger = u1->scaled(300, 300);
  ASSERT_TRUE(bigger);
  EXPECT_EQ(u1->scaledCopies.count({200, 200}), 0u);  // the earlier large copy left the cache
  EXPECT_EQ(u1->scaledCopies.count({14, 14}), 1u);
  EXPECT_EQ(big->width, 200);  // still valid for whoever holds it
  EXPECT_GT(pixel(big.get(), 100, 100) >> 24, 200u);
  // The copy fills to its edges (no faded border).
  EXPECT_EQ(pixel(bigger.get(), 150, 299) >> 24, pixel(bigger.get(), 150, 297) >> 24);
  EXPECT_EQ(u1->scaled(0, 5), nullptr);
}

TEST_F(Pictures, BlendingAndImageLists) {
  vcl::Bitmap* s1 = vcl::getPackBitmap("S1");
  ASSERT_TRUE(s1);
  HDC dc = CreateCompatibleDC(nullptr);
  uint32_t* bits = nullptr;
  HBITMAP target = vcl::createDib(60, 30, &bits);
  SelectObject(dc, target);
  for (int i = 0; i < 60 * 30; ++i) bits[i] = 0x00FFFFFF;  // white
  vcl::blendBitmap(s1, dc, 0, 0, 255, false);
  vcl::blendBitmap(s1, dc, 30, 0, 0, false);  // opacity 0: nothing
  vcl::blendBitmapScaled(s1, dc, 24, 0, 6, 6, 255, false);
  vcl::blendBitmapScaled(s1, dc, 40, 0, 0, 6, 255, false);
  vcl::blendBitmap(nullptr, dc, 0, 0, 255, false);
  GdiFlush();
  uint32_t centre = bits[12 * 60 + 12] & 0xFFFFFF;
  EXPECT_EQ(centre, pixel(s1, 12, 12) & 0xFFFFFF);  // an opaque pixel is copied as it is
  EXPECT_EQ(bits[0] & 0xFFFFFF, 0xFFFFFFu);         // a transparent corner leaves the white
  EXPECT_EQ(bits[12 * 60 + 42] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_NE(bits[3 * 60 + 27] & 0xFFFFFF, 0xFFFFFFu);  // the 6 x 6 copy

  std::vector<vcl::Bitmap*> pictures = {s1, nullptr, vcl::getPackBitmap("U2")};
  HIMAGELIST list = vcl::buildImageList(pictures, 16, 16);
  ASSERT_TRUE(list);
  EXPECT_EQ(ImageList_GetImageCount(list), 3);
  int cx = 0, cy = 0;
  ImageList_GetIconSize(list, &cx, &cy);
  EXPECT_EQ(cx, 16);
  ImageList_Destroy(list);
  DeleteDC(dc);
  DeleteObject(target);
}

TEST_F(Pictures, PngSnapshotsAndPhotosWithOrientation) {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::wstring dir(tmp);
  vcl::Bitmap* u2 = vcl::getPackBitmap("U2");
  ASSERT_TRUE(u2);
  std::wstring png = dir + L"ivra_toolkit_u2.png";
  ASSERT_TRUE(vcl::saveBitmapPng(u2->handle, std::u16string(png.begin(), png.end())));
  Gdiplus::Bitmap back(png.c_str());
  EXPECT_EQ(back.GetWidth(), 28u);

  // A 40 x 20 JPEG whose EXIF orientation is 6 (turned a quarter clockwise).
  Gdiplus::Bitmap src(40, 20, PixelFormat24bppRGB);
  {
    Gdiplus::Graphics g(&src);
    g.Clear(Gdiplus::Color(255, 30, 90, 200));
  }
  CLSID jpeg;
  ASSERT_TRUE(vcl::encoderClsid(L"image/jpeg", &jpeg));
  std::wstring plain = dir + L"ivra_toolkit_plain.jpg";
  ASSERT_EQ(src.Save(plain.c_str(), &jpeg, nullptr), Gdiplus::Ok);
  FILE* f = _wfopen(plain.c_str(), L"rb");
  ASSERT_TRUE(f);
  std::vector<uint8_t> bytes;
  for (int c; (c = fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
  fclose(f);
  // APP1 "Exif", a little-endian TIFF header and one IFD entry: 0x0112 SHORT 1 value 6.
  const uint8_t exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0,
                          1,    0,    0x12, 0x01, 3,   0,   1,   0,   0, 0, 6,   0,   0,    0, 0, 0, 0, 0};
  std::vector<uint8_t> rotated(bytes.begin(), bytes.begin() + 2);
  rotated.insert(rotated.end(), std::begin(exif), std::end(exif));
  rotated.insert(rotated.end(), bytes.begin() + 2, bytes.end());
  std::wstring path = dir + L"ivra_toolkit_rotated.jpg";
  f = _wfopen(path.c_str(), L"wb");
  fwrite(rotated.data(), 1, rotated.size(), f);
  fclose(f);
  std::vector<uint8_t> out;
  int w = 0, h = 0;
  ASSERT_TRUE(vcl::loadPhotoFile(std::u16string(path.begin(), path.end()), 1000, 85, out, w, h));
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 40);
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0xD8);
  ASSERT_TRUE(vcl::loadPhotoFile(std::u16string(plain.begin(), plain.end()), 10, 500, out, w, h));
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 5);
  EXPECT_FALSE(vcl::loadPhotoFile(u"Z:\\no\\such\\photo.jpg", 100, 80, out, w, h));
}

// The fast PNG writer's files decode with GDI+ to the pixels written: opaque ones (RGB, over more
// than one stored block) exactly, translucent ones (RGBA, alpha taken out and put back) within one step.
TEST_F(Pictures, StoredPngDecodesToThePixelsWritten) {
  struct Case {
    int w, h;
    bool opaque;
  };
  for (const Case& c : {Case{200, 120, true}, Case{7, 5, false}}) {
    SCOPED_TRACE(c.w);
    std::vector<uint32_t> px(size_t(c.w) * c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const uint32_t a = c.opaque ? 255 : uint32_t((x * 60 + y * 13) % 256);
        const uint32_t r = (x * 7 + y) % 256 * a / 255, g = (y * 11) % 256 * a / 255, b = (x ^ y) % 256 * a / 255;
        px[size_t(y) * c.w + x] = a << 24 | r << 16 | g << 8 | b;
      }
    const std::string png = vcl::writeStoredPng(px.data(), c.w, c.h, 16u << 20);
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(uint8_t(png[25]), c.opaque ? 2 : 6);  // colour type
    std::unique_ptr<vcl::Bitmap, void (*)(vcl::Bitmap*)> back(
        vcl::decodeImage(reinterpret_cast<const uint8_t*>(png.data()), png.size(), false, 0), vcl::deleteBitmap);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->width, c.w);
    ASSERT_EQ(back->height, c.h);
    int worst = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const uint32_t want = px[size_t(y) * c.w + x], got = pixel(back.get(), x, y);
        for (int sh = 0; sh < 32; sh += 8)
          worst = std::max(worst, std::abs(int((want >> sh) & 0xFF) - int((got >> sh) & 0xFF)));
      }
    EXPECT_LE(worst, c.opaque ? 0 : 1);
  }
}

TEST_F(Pictures, FontsShareHandlesByKey) {
  vcl::Font a, b;
  b.color = vcl::rgb(255, 0, 0);
  EXPECT_EQ(a.handle(), b.handle());
  b.charset = 178;
  ASSERT_NE(a.handle(), b.handle());
  LOGFONTW la{}, lb{};
  GetObjectW(a.handle(), sizeof la, &la);
  GetObjectW(b.handle(), sizeof lb, &lb);
  EXPECT_STREQ(la.lfFaceName, lb.lfFaceName);
  EXPECT_EQ(lb.lfCharSet, DEFAULT_CHARSET);
  vcl::Font longName;
  longName.name = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";  // 40 characters
  LOGFONTW ll{};
  GetObjectW(longName.handle(), sizeof ll, &ll);
  EXPECT_EQ(std::wstring(ll.lfFaceName), L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde");
  vcl::Font bold;
  bold.bold = true;
  LOGFONTW lbold{};
  GetObjectW(bold.handle(), sizeof lbold, &lbold);
  EXPECT_EQ(lbold.lfWeight, FW_BOLD);

  vcl::TextSize empty = vcl::measureText(u"", a.handle());
  EXPECT_EQ(empty.width, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, a.handle());
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  DeleteDC(dc);
  EXPECT_EQ(empty.height, tm.tmHeight);
  EXPECT_GT(vcl::measureText(u"Wide text", a.handle()).width, vcl::measureText(u"W", a.handle()).width);

  vcl::FormValue sys;
  sys.kind = vcl::FormValue::Integer;
  sys.integer = -16777201;
  EXPECT_EQ(vcl::resolveColor(&sys, 0), GetSysColor(COLOR_BTNFACE));
}

TEST_F(Pictures, AnimatedEmojiFramesAndDrawing) {
  vcl::AnimatedImage* wave = vcl::getAnimatedEmoji(241);  // a GIF
  ASSERT_TRUE(wave);
  EXPECT_GT(wave->timing.frameCount, 1);
  EXPECT_GT(wave->timing.totalMs, 0);
  for (int d : wave->timing.delays) EXPECT_GE(d, 20);
  EXPECT_EQ(vcl::emojiFrameCount(5), 1);
  EXPECT_EQ(vcl::emojiFrameCount(999), 0);
  EXPECT_EQ(vcl::getAnimatedEmoji(999), nullptr);
  EXPECT_EQ(vcl::getAnimatedEmoji(999), nullptr);

  HDC dc = CreateCompatibleDC(nullptr);
  uint32_t* bits = nullptr;
  HBITMAP target = vcl::createDib(120, 60, &bits);
  SelectObject(dc, target);
  for (int i = 0; i < 120 * 60; ++i) bits[i] = 0x00FFFFFF;
  vcl::drawAnimatedEmoji(dc, 5, 0, 0, 52, 52, true);
  vcl::drawAnimatedEmoji(dc, 241, 60, 0, 52, 52, true);
  vcl::drawAnimatedEmoji(dc, 5, 0, 0, 0, 52, true);  // empty box: nothing
  GdiFlush();
  auto inked = [&](int x0, int x1) {
    int n = 0;
    for (int y = 0; y < 52; ++y)
      for (int x = x0; x < x1; ++x) n += (bits[y * 120 + x] & 0xFFFFFF) != 0xFFFFFF;
    return n;
  };
  EXPECT_GT(inked(0, 52), 200);
  EXPECT_GT(inked(60, 112), 200);
  ASSERT_TRUE(vcl::getAnimatedEmoji(5)->boxReady);
  vcl::Rect box = vcl::getAnimatedEmoji(5)->box;
  EXPECT_GT(box.width(), 0);
  EXPECT_LE(box.width(), 52);
  DeleteDC(dc);
  DeleteObject(target);
}

}  // namespace
