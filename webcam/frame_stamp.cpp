/*
 * Packs both stamp fields into 8 bytes, low byte first, appends a CRC with its high byte first,
 * and paints the bits as two strips of luma blocks. Reading averages the middle of each block,
 * thresholds it and rebuilds the same bytes, so both directions must keep the same grid, bit order
 * and byte order.
 */
#include "webcam/frame_stamp.h"

#include <array>
#include <cstring>

namespace cam {

namespace {

constexpr int kBlock = 8;
constexpr int kColumns = kStampWidth / kBlock;  // 40 bits a strip
constexpr int kBytes = 10;                      // sequence, capture time, check
constexpr uint8_t kDark = 16, kLight = 235;

// CRC-16/CCITT-FALSE.
uint16_t crc16(const uint8_t* p, size_t n) {
  // The nonzero start gives eight zero bytes a nonzero check, so an all-dark strip is not taken
  // for a stamp.
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint16_t>(p[i] << 8);
    for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

void putU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t getU32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}

bool fits(int width, int height) {
  return width >= kStampWidth && height >= kStampRows && width % 2 == 0 && height % 2 == 0;
}

}  // namespace

void writeFrameStamp(uint8_t* i420, int width, int height, const FrameStamp& stamp) {
  if (!i420 || !fits(width, height)) return;
  std::array<uint8_t, kBytes> bytes{};
  putU32(bytes.data(), stamp.sequence);
  putU32(bytes.data() + 4, stamp.captureMs);
  const uint16_t check = crc16(bytes.data(), 8);
  bytes[8] = static_cast<uint8_t>(check >> 8);
  bytes[9] = static_cast<uint8_t>(check);
  for (int bit = 0; bit < kBytes * 8; ++bit) {
    // Highest bit first: bit 43 is byte 5 shifted right by 4, drawn at x = 24, y = 8.
    const bool on = (bytes[bit / 8] >> (7 - bit % 8)) & 1;
    const int x0 = (bit % kColumns) * kBlock, y0 = (bit / kColumns) * kBlock;
    for (int y = y0; y < y0 + kBlock; ++y) std::memset(i420 + size_t(y) * width + x0, on ? kLight : kDark, kBlock);
  }
  const size_t lumaSize = size_t(width) * height, chromaWidth = size_t(width) / 2;
  const size_t chromaSize = chromaWidth * (height / 2);
  // Left-over colour would shift the B, G and R values from which the reader computes brightness.
  for (int y = 0; y < kStampRows / 2; ++y) {
    std::memset(i420 + lumaSize + y * chromaWidth, 128, kStampWidth / 2);
    std::memset(i420 + lumaSize + chromaSize + y * chromaWidth, 128, kStampWidth / 2);
  }
}

std::optional<FrameStamp> readFrameStamp(const uint8_t* bgra, int width, int height) {
  if (!bgra || !fits(width, height)) return std::nullopt;
  std::array<uint8_t, kBytes> bytes{};
  for (int bit = 0; bit < kBytes * 8; ++bit) {
    // The block's inner 4 x 4 pixels: its edges blur into the neighbours under compression.
    const int x0 = (bit % kColumns) * kBlock + 2, y0 = (bit / kColumns) * kBlock + 2;
    unsigned sum = 0;
    for (int y = y0; y < y0 + 4; ++y) {
      const uint8_t* p = bgra + (size_t(y) * width + x0) * 4;
      // The weights add up to 256, so a pixel gives at most 255 and the block's 16 pixels at most
      // 4080.
      for (int x = 0; x < 4; ++x, p += 4) sum += (29u * p[0] + 150u * p[1] + 77u * p[2]) >> 8;
    }
    // i420ToBgra turns luma 16 into 0 and 235 into 255, so 128 lies midway.
    if (sum / 16 >= 128) bytes[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
  }
  const uint16_t check = static_cast<uint16_t>(bytes[8] << 8 | bytes[9]);
  if (crc16(bytes.data(), 8) != check) return std::nullopt;
  return FrameStamp{getU32(bytes.data()), getU32(bytes.data() + 4)};
}

}  // namespace cam
