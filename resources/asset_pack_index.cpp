// The pack index: validation of the IPK1 layout over a byte range and the lookup by full name.
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "resources/asset_pack.h"

namespace vcl {
namespace {

constexpr size_t kHeaderSize = 8;
constexpr size_t kEntrySize = 72;
constexpr size_t kNameSize = 56;

uint64_t readLe(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Filled once on the UI thread at start-up; read afterwards from any thread.
std::map<std::string, std::pair<const uint8_t*, size_t>, std::less<>>& packIndex() {
  static std::map<std::string, std::pair<const uint8_t*, size_t>, std::less<>> index;
  return index;
}

}  // namespace

bool indexAssetPack(const uint8_t* data, size_t size) {
  auto& index = packIndex();
  index.clear();
  if (!data || size < kHeaderSize || std::memcmp(data, "IPK1", 4) != 0) return false;
  uint64_t count = readLe(data + 4, 4);
  if ((size - kHeaderSize) / kEntrySize < count) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* e = data + kHeaderSize + i * kEntrySize;
    char name[kNameSize + 1] = {};
    std::memcpy(name, e, kNameSize);
    uint64_t offset = readLe(e + kNameSize, 8);
    uint64_t length = readLe(e + kNameSize + 8, 4);  // the low half of the 64-bit size
    if ((offset >> 32) != 0 || offset > size || length > size - offset) {
      index.clear();
      return false;
    }
    index[std::string(name)] = {data + offset, static_cast<size_t>(length)};
  }
  return true;
}

const uint8_t* findAsset(std::string_view fullName, size_t* size) {
  const auto& index = packIndex();
  auto it = index.find(fullName);
  if (it == index.end()) {
    if (size) *size = 0;
    return nullptr;
  }
  if (size) *size = it->second.second;
  return it->second.first;
}

}  // namespace vcl
