// The fast PNG encoder: its header, the rows in stored deflate blocks (several for a large
// picture), straight alpha from premultiplied pixels, and the sizes it refuses. That a PNG decoder
// takes the result is checked under Wine against GDI+ (pictures_win32_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/png_encode.h"

namespace {

uint32_t be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint32_t(uint8_t(s[at + 3]));
}

struct Parsed {
  uint32_t width = 0, height = 0;
  int colourType = -1;
  std::string rows;  // the inflated stored blocks
  int blocks = 0;
  bool ended = false;
};

// Reads the chunks and the zlib stream of stored blocks that the encoder writes.
Parsed parse(const std::string& png) {
  Parsed p;
  EXPECT_EQ(png.compare(0, 8, std::string("\x89PNG\r\n\x1A\n", 8)), 0);
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = be32(png, at);
    const std::string type = png.substr(at + 4, 4), data = png.substr(at + 8, length);
    if (type == "IHDR") {
      p.width = be32(data, 0);
      p.height = be32(data, 4);
      EXPECT_EQ(data[8], 8);
      p.colourType = data[9];
    } else if (type == "IDAT") {
      EXPECT_EQ(uint8_t(data[0]), 0x78);
      size_t z = 2;
      bool last = false;
      while (!last && z + 5 <= data.size()) {
        last = data[z] & 1;
        const size_t n = uint8_t(data[z + 1]) | size_t(uint8_t(data[z + 2])) << 8;
        const size_t inverse = uint8_t(data[z + 3]) | size_t(uint8_t(data[z + 4])) << 8;
        EXPECT_EQ(n ^ 0xFFFF, inverse);
        p.rows += data.substr(z + 5, n);
        z += 5 + n;
        ++p.blocks;
      }
      EXPECT_TRUE(last);
      EXPECT_EQ(z + 4, data.size());  // the Adler-32 closes the stream
    } else if (type == "IEND") {
      p.ended = true;
    }
    at += 12 + length;
  }
  return p;
}

TEST(PngEncodeFast, OpaquePicturesAreRgbRowsWithFilterNone) {
  const std::vector<uint32_t> pixels = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFFD0E0F0, 0xFF000000};
  const Parsed p = parse(vcl::encodePngFast(pixels.data(), 3, 2));
  EXPECT_EQ(p.width, 3u);
  EXPECT_EQ(p.height, 2u);
  EXPECT_EQ(p.colourType, 2);
  EXPECT_TRUE(p.ended);
  EXPECT_EQ(p.rows, std::string("\0\x10\x20\x30\x40\x50\x60\x70\x80\x90"
                                "\0\xA0\xB0\xC0\xD0\xE0\xF0\0\0\0",
                                20));
}

TEST(PngEncodeFast, TranslucentPicturesCarryStraightAlpha) {
  // Half-covered red, a clear pixel whose colour must not survive, and a quarter-covered grey.
  const std::vector<uint32_t> pixels = {0x80800000, 0x00000000, 0x40202020};
  const Parsed p = parse(vcl::encodePngFast(pixels.data(), 3, 1));
  EXPECT_EQ(p.colourType, 6);
  EXPECT_EQ(p.rows, std::string("\0\xFF\0\0\x80"
                                "\0\0\0\0"
                                "\x80\x80\x80\x40",
                                13));
}

TEST(PngEncodeFast, LargePicturesSpanSeveralStoredBlocks) {
  std::vector<uint32_t> pixels(200 * 150);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
  const Parsed p = parse(vcl::encodePngFast(pixels.data(), 200, 150));
  ASSERT_EQ(p.rows.size(), size_t(150) * (1 + 200 * 3));  // 90150 bytes: two blocks
  EXPECT_EQ(p.blocks, 2);
  // The last pixel of the last row, as it went in.
  const uint32_t v = pixels.back();
  EXPECT_EQ(p.rows.substr(p.rows.size() - 3), std::string({char(v >> 16), char(v >> 8), char(v)}));
}

TEST(PngEncodeFast, RefusesSizesOutsideItsRange) {
  const uint32_t one = 0xFF000000;
  EXPECT_TRUE(vcl::encodePngFast(nullptr, 1, 1).empty());
  for (auto [w, h] : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {-1, 5}, {8193, 1}, {1, 8193}})
    EXPECT_TRUE(vcl::encodePngFast(&one, w, h).empty()) << w << "x" << h;
  // 2048 x 2048 RGBA would be 16 MiB of rows: refused like the encoder it stands for.
  std::vector<uint32_t> big(size_t(2048) * 2048, 0x80000000u);
  EXPECT_TRUE(vcl::encodePngFast(big.data(), 2048, 2048).empty());
}

}  // namespace
