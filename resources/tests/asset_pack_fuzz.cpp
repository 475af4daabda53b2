// Fuzzes the pack index: any byte string is either refused or indexed so that every entry it
// yields lies inside the input (the sanitizers catch a read outside it).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "resources/asset_pack.h"

static volatile uint8_t sink;  // keeps the reads of entry bytes

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!vcl::indexAssetPack(data, size)) return 0;
  uint32_t count = 0;
  std::memcpy(&count, data + 4, 4);
  for (uint32_t i = 0; i < count; ++i) {
    char name[57] = {};
    std::memcpy(name, data + 8 + 72 * size_t(i), 56);
    size_t length = 0;
    const uint8_t* p = vcl::findAsset(name, &length);
    if (!p) __builtin_trap();
    uint8_t sum = 0;
    for (size_t k = 0; k < length; ++k) sum = uint8_t(sum + p[k]);
    sink = sum;
  }
  return 0;
}
