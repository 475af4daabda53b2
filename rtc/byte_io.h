// Big-endian reading and writing over byte vectors, shared by every wire codec of the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtc {

using binary = std::vector<uint8_t>;

// None of the readers checks bounds: the caller must know that 2, 3, 4 or 8 bytes are there. Bytes
// 12 34 (hex) read as 0x1234.
inline uint16_t rd16(const uint8_t* p) { return uint16_t(uint16_t(p[0]) << 8 | p[1]); }
inline uint32_t rd24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
inline uint32_t rd32(const uint8_t* p) {
  // Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would
  // overflow into the sign bit.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint64_t rd64(const uint8_t* p) { return uint64_t(rd32(p)) << 32 | rd32(p + 4); }

// The wr functions overwrite bytes that must already exist, while the put functions append and
// grow the vector.
inline void wr16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void wr32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

inline void put8(binary& b, uint8_t v) { b.push_back(v); }
inline void put16(binary& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void put32(binary& b, uint32_t v) {
  b.push_back(uint8_t(v >> 24));
  b.push_back(uint8_t(v >> 16));
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void put64(binary& b, uint64_t v) {
  put32(b, uint32_t(v >> 32));
  put32(b, uint32_t(v));
}
// The source must not lie inside b itself, as growing the vector may move its storage.
inline void putBytes(binary& b, const void* data, size_t n) {
  auto p = static_cast<const uint8_t*>(data);
  b.insert(b.end(), p, p + n);
}
inline void putBytes(binary& b, std::string_view s) { putBytes(b, s.data(), s.size()); }

// Copies byte for byte, so zero bytes survive in both directions.
inline std::string toString(const binary& b) { return std::string(b.begin(), b.end()); }
inline binary toBinary(std::string_view s) { return binary(s.begin(), s.end()); }

}  // namespace rtc
