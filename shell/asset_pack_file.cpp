// Outside Windows there are no program resources: the pack is the file that IVRA_ASSET_PACK names,
// read once and kept in memory for the life of the process.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "shell/asset_pack.h"

namespace vcl {

bool loadAssetPack() {
  static std::vector<uint8_t> bytes;
  bytes.clear();
  const char* path = std::getenv("IVRA_ASSET_PACK");
  if (path && *path) {
    std::ifstream in(path, std::ios::binary);
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (bytes.empty()) return indexAssetPack(nullptr, 0);
  return indexAssetPack(bytes.data(), bytes.size());
}

}  // namespace vcl
