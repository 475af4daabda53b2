// Test-only pack reader: no pack entries, except an L:CAROOTS text a test may set.
#include <string>

#include "shell/asset_pack.h"

namespace fake_asset_pack {
std::string caRoots;  // empty: no L:CAROOTS entry
}

namespace vcl {

bool loadAssetPack() { return true; }

const uint8_t* findAsset(std::string_view fullName, size_t* size) {
  if (fullName == "L:CAROOTS" && !fake_asset_pack::caRoots.empty()) {
    if (size) *size = fake_asset_pack::caRoots.size();
    return reinterpret_cast<const uint8_t*>(fake_asset_pack::caRoots.data());
  }
  if (size) *size = 0;
  return nullptr;
}

}  // namespace vcl
