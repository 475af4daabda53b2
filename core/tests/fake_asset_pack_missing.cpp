// A program variant for the start-up test: the pack cannot be found.
#include "shell/asset_pack.h"

namespace vcl {

bool loadAssetPack() { return false; }

const uint8_t* findAsset(std::string_view, size_t* size) {
  if (size) *size = 0;
  return nullptr;
}

}  // namespace vcl
