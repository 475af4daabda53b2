// Outside Windows there are no program resources: the pack is the file that IVRA_ASSET_PACK names,
// read once and kept in memory for the life of the process.
#include <cstdlib>
#include <fstream>
#include <vector>

#include "resources/asset_pack.h"

namespace vcl {

bool loadAssetPack() {
  static std::vector<uint8_t> bytes;
  bytes.clear();
  const char* path = std::getenv("IVRA_ASSET_PACK");
  if (path && *path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::streamoff size = in ? std::streamoff(in.tellg()) : -1;
    if (size > 0) {
      bytes.resize(size_t(size));
      in.seekg(0);
      if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) bytes.clear();
    }
  }
  if (bytes.empty()) return indexAssetPack(nullptr, 0);
  return indexAssetPack(bytes.data(), bytes.size());
}

}  // namespace vcl
