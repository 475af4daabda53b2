/*
 * Turns integers and length headers into big-endian bytes and back. Wider writes split down to u8,
 * while each read goes through Reader::raw, the one place that checks bounds and moves the
 * position. Malformed input ends in DecodeError.
 */
#include "mls/src/codec.h"

namespace mls {

void Writer::u16(uint16_t v) {
  u8(uint8_t(v >> 8));
  u8(uint8_t(v));
}

void Writer::u32(uint32_t v) {
  u16(uint16_t(v >> 16));
  u16(uint16_t(v));
}

void Writer::u64(uint64_t v) {
  u32(uint32_t(v >> 32));
  u32(uint32_t(v));
}

// The top two bits of the first byte tell the header's size, so a length of 300 (0x12c) goes out
// as 0x41 0x2c.
void Writer::varint(size_t length) {
  if (length <= 0x3f) {
    u8(uint8_t(length));
  } else if (length <= 0x3fff) {
    u16(uint16_t(0x4000 | length));
  } else if (length <= kMaxVectorLength) {
    u32(uint32_t(0x80000000u | length));
  } else {
    throw StateError("vector too long to encode");
  }
}

BytesView Reader::raw(size_t n) {
  // Comparing n with remaining() cannot overflow, as mPos + n could.
  if (n > remaining()) throw DecodeError("length runs past the end of the data");
  BytesView v = mData.subspan(mPos, n);
  mPos += n;
  return v;
}

uint8_t Reader::u8() { return raw(1)[0]; }

uint16_t Reader::u16() {
  auto b = raw(2);
  return uint16_t(b[0] << 8 | b[1]);
}

uint32_t Reader::u32() {
  auto b = raw(4);
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

uint64_t Reader::u64() {
  // Read in its own statement because the operands of | have no fixed evaluation order.
  uint64_t hi = u32();
  return hi << 32 | u32();
}

size_t Reader::varint() {
  uint8_t first = u8();
  unsigned prefix = first >> 6;
  if (prefix == 3) throw DecodeError("invalid variable-length prefix");
  uint32_t v = first & 0x3f;
  if (prefix == 1) {
    v = v << 8 | u8();
    // The bytes 0x40 0x05 are refused, since 5 fits the one-byte form.
    if (v < 0x40) throw DecodeError("variable-length integer not minimally encoded");
  } else if (prefix == 2) {
    for (int i = 0; i < 3; ++i) v = v << 8 | u8();
    if (v < 0x4000) throw DecodeError("variable-length integer not minimally encoded");
  }
  return size_t(v);
}

bool Reader::present() {
  uint8_t flag = u8();
  if (flag > 1) throw DecodeError("optional presence octet other than 0 or 1");
  return flag == 1;
}

}  // namespace mls
