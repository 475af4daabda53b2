/*
 * Computes the checksum a byte at a time through a 256-entry table built once, on the first call.
 */
#include "base/crc32.h"

#include <array>

namespace app {

uint32_t crc32(const uint8_t* data, size_t size) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  // Empty input gives 0, as this inversion cancels the all-ones start.
  return c ^ 0xFFFFFFFFu;
}

}  // namespace app
