// The picture editor under Wine with Debian's Chromium: a picture goes through the editor page and
// comes back as an upload-ready JPEG; the editor's own check crops, rotates and draws; a large
// picture is scaled to 2048 pixels on its longer side; an unreadable picture is refused and the
// caller's bytes stay as they were.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/text_win32.h"
#include "core/settings_win32.h"
#include "graphics/bitmap.h"
#include "resources/asset_pack.h"
#include "resources/language.h"
#include "room_window/room_win32.h"
#include "toolkit/control_factory.h"

namespace {

// A white 32-bit BMP of the given size, as the chat would hold it.
std::vector<uint8_t> whiteBmp(int width, int height) {
  const uint32_t pixels = uint32_t(width) * uint32_t(height) * 4, size = 54 + pixels;
  std::vector<uint8_t> b(size, 0xFF);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, size, 4);
  put(6, 0, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, uint32_t(width), 4);
  put(22, uint32_t(height), 4);
  put(26, 1, 2);
  put(28, 32, 2);
  put(30, 0, 4);
  put(34, pixels, 4);
  put(38, 0, 16);
  return b;
}

std::vector<uint8_t> readFile(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}

// The decoded size of a picture, {0, 0} when it does not decode.
std::pair<int, int> sizeOf(const std::vector<uint8_t>& bytes) {
  vcl::Bitmap* b = vcl::decodeImage(bytes.data(), bytes.size(), false, 0);
  if (!b) return {0, 0};
  const std::pair<int, int> size{b->width, b->height};
  vcl::deleteBitmap(b);
  return size;
}

bool isJpeg(const std::vector<uint8_t>& bytes) { return bytes.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8; }

struct ImageEditorWine : ::testing::Test {
  static void SetUpTestSuite() {
    vcl::loadAssetPack();
    vcl::startGraphics();
    vcl::installControlClasses();
  }
  void SetUp() override {
    app::uiLanguage = 0;
    room = std::make_unique<app::RoomWin>();
    ASSERT_TRUE(room->buildFromForm(false));
  }
  void TearDown() override { room.reset(); }
  std::unique_ptr<app::RoomWin> room;
};

TEST_F(ImageEditorWine, APictureComesBackAsAJpegOfItsSize) {
  std::vector<uint8_t> bytes = whiteBmp(160, 100);
  std::string type = "image/bmp";
  ASSERT_TRUE(room->showImageEditor(bytes, type, false, true));
  EXPECT_EQ(type, "image/jpeg");
  EXPECT_TRUE(isJpeg(bytes));
  EXPECT_EQ(sizeOf(bytes), std::make_pair(160, 100));
}

TEST_F(ImageEditorWine, TheEditorsCheckCropsRotatesAndDrawsInArabicToo) {
  for (int language : {0, 1}) {
    app::uiLanguage = language;
    const std::wstring picture = app::dataDir() + L"\\image-editor-crop.png";
    DeleteFileW(picture.c_str());
    std::vector<uint8_t> bytes = whiteBmp(160, 100);
    std::string type = "image/bmp";
    ASSERT_TRUE(room->showImageEditor(bytes, type, true, false)) << language;
    EXPECT_TRUE(isJpeg(bytes));
    // 40 pixels cropped off the right, then turned a quarter clockwise.
    EXPECT_EQ(sizeOf(bytes), std::make_pair(100, 120)) << language;
    EXPECT_GT(readFile(picture).size(), 8u) << "the page after the crop is pictured";
  }
}

TEST_F(ImageEditorWine, ALargePictureIsScaledToItsLongerSide) {
  // A 6000 x 4000 white PNG (small on disk), written through GDI+.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 6000;
  info.bmiHeader.biHeight = -4000;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP canvas = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(canvas, nullptr);
  memset(bits, 0xFF, size_t(6000) * 4000 * 4);
  const std::wstring path = app::dataDir() + L"\\large-picture.png";
  const bool saved = vcl::saveBitmapPng(canvas, app::fromWide(path));
  DeleteObject(canvas);
  ASSERT_TRUE(saved);
  std::vector<uint8_t> bytes = readFile(path);
  ASSERT_FALSE(bytes.empty());
  std::string type = "image/png";
  ASSERT_TRUE(room->showImageEditor(bytes, type, false, true));
  EXPECT_EQ(sizeOf(bytes), std::make_pair(2048, 1365));
}

TEST_F(ImageEditorWine, AnUnreadablePictureIsRefusedAndLeftAsItWas) {
  const std::vector<uint8_t> original = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
  std::vector<uint8_t> bytes = original;
  std::string type = "image/png";
  EXPECT_FALSE(room->showImageEditor(bytes, type, false, true));
  EXPECT_EQ(bytes, original);
  EXPECT_EQ(type, "image/png");
}

}  // namespace
