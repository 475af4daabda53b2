// Stand-in for the asset pack while the pack reader is not in the tree: it opens and holds nothing.
#include "shell/asset_pack.h"

namespace vcl {

bool loadAssetPack() { return true; }

const uint8_t* findAsset(std::string_view, size_t* size) {
  if (size) *size = 0;
  return nullptr;
}

}  // namespace vcl
