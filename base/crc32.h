// CRC-32 (the IEEE polynomial, reflected, as zlib, PNG and the STUN fingerprint use it).
#pragma once

#include <cstddef>
#include <cstdint>

namespace app {

uint32_t crc32(const uint8_t* data, size_t size);

}  // namespace app
