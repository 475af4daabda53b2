#include "graphics/png_write.h"

#include "base/crc32.h"

namespace vcl {

namespace {

constexpr size_t kStoredBlock = 65535;  // the most a stored deflate block holds

void putBe32(std::string& out, uint32_t v) {
  out += char(v >> 24), out += char(v >> 16), out += char(v >> 8), out += char(v);
}

// Finishes the chunk that openChunk began at start: its length, and the checksum after its data.
void closeChunk(std::string& out, size_t start) {
  const size_t length = out.size() - start - 8;
  for (int k = 0; k < 4; ++k) out[start + k] = char(length >> (24 - 8 * k));
  putBe32(out, app::crc32(reinterpret_cast<const uint8_t*>(out.data()) + start + 4, out.size() - start - 4));
}

size_t openChunk(std::string& out, const char* type) {
  const size_t start = out.size();
  out.append(4, '\0');
  out.append(type, 4);
  return start;
}

uint8_t straight(uint32_t c, uint32_t a) { return uint8_t(c >= a ? 255 : (c * 255 + a / 2) / a); }

}  // namespace

std::string writeStoredPng(const uint32_t* pixels, int width, int height, size_t maxBytes) {
  if (!pixels || width < 1 || height < 1 || width > 8192 || height > 8192) return {};
  const size_t count = size_t(width) * size_t(height);
  bool opaque = true;
  for (size_t i = 0; i < count && opaque; ++i) opaque = (pixels[i] >> 24) == 0xFF;
  const size_t channels = opaque ? 3 : 4;
  const size_t rowBytes = 1 + channels * size_t(width);
  const size_t raw = rowBytes * size_t(height);  // at most 8192 x 32769: no overflow in size_t
  const size_t blocks = (raw + kStoredBlock - 1) / kStoredBlock;
  // signature, IHDR, IDAT (zlib header, blocks of five bytes' head, Adler-32), IEND
  const size_t total = 8 + 25 + 12 + 2 + blocks * 5 + raw + 4 + 12;
  if (total >= maxBytes) return {};

  std::string out;
  out.reserve(total);
  out.append("\x89PNG\r\n\x1A\n", 8);
  size_t chunk = openChunk(out, "IHDR");
  putBe32(out, uint32_t(width));
  putBe32(out, uint32_t(height));
  out += char(8), out += char(opaque ? 2 : 6), out += '\0', out += '\0', out += '\0';
  closeChunk(out, chunk);

  chunk = openChunk(out, "IDAT");
  out += char(0x78), out += char(0x01);
  uint32_t s1 = 1, s2 = 0;  // Adler-32 of the raw data
  size_t inBlock = 0;       // raw bytes still to come in the open block
  size_t left = raw;
  auto put = [&](uint8_t b) {
    if (inBlock == 0) {
      const size_t n = left < kStoredBlock ? left : kStoredBlock;
      out += char(left == n ? 1 : 0);
      out += char(n & 0xFF), out += char(n >> 8), out += char(~n & 0xFF), out += char((~n >> 8) & 0xFF);
      inBlock = n;
    }
    out += char(b);
    --inBlock, --left;
    s1 += b;
    if (s1 >= 65521) s1 -= 65521;
    s2 += s1;
    if (s2 >= 65521) s2 -= 65521;
  };
  for (int y = 0; y < height; ++y) {
    put(0);  // no filter
    const uint32_t* row = pixels + size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = row[x];
      const uint32_t a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (opaque) {
        put(uint8_t(r)), put(uint8_t(g)), put(uint8_t(b));
      } else if (a == 0) {
        put(0), put(0), put(0), put(0);
      } else {
        put(straight(r, a)), put(straight(g, a)), put(straight(b, a)), put(uint8_t(a));
      }
    }
  }
  putBe32(out, (s2 << 16) | s1);
  closeChunk(out, chunk);
  chunk = openChunk(out, "IEND");
  closeChunk(out, chunk);
  return out;
}

}  // namespace vcl
