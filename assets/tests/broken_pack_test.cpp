// A program whose resource holds a malformed pack: loading fails and the index stays empty (the
// start-up then shows "Resources missing." and exits with 1).
#include <gtest/gtest.h>

#include "resources/asset_pack.h"

TEST(BrokenPack, LoadFailsAndNothingIsFound) {
  EXPECT_FALSE(vcl::loadAssetPack());
  size_t size = 7;
  EXPECT_EQ(vcl::findAsset("L:LANG", &size), nullptr);
  EXPECT_EQ(size, 0u);
}
