/*
 * Pins down the sealed block format of CacheCrypto and the error for each kind of bad input. Each
 * sealing test makes its own cipher, so keys and counters start fresh, which the IV test relies
 * on. Refused arguments are expected as rejections; failed authentication and use after close are
 * expected as runtime failures.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2ee/cache_crypto.h"
#include "e2ee/tests/failure_expect.h"

namespace ivra::e2ee {
namespace {

using Bytes = std::vector<uint8_t>;
const std::string kAsset = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

// A fixed pattern (1, 14, 27, ...) that wraps at 256, so equal lengths give equal blocks.
Bytes blockOf(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 13 + 1);
  return b;
}

TEST(CacheCrypto, SizesAndLimits) {
  CacheCrypto c;
  // Sealing adds 28 bytes, so one byte becomes 29 and the largest block, 524288, becomes 524316.
  EXPECT_EQ(c.seal(kAsset, 0, blockOf(1)).size(), 29u);
  Bytes big = blockOf(kMaxCacheBlock);
  Bytes sealedBig = c.seal(kAsset, 9, big);
  EXPECT_EQ(sealedBig.size(), 524316u);
  EXPECT_EQ(c.open(kAsset, 9, sealedBig), big);
  EXPECT_REJECTS(c.seal(kAsset, 0, Bytes{}), "cache-limit");
  EXPECT_REJECTS(c.seal(kAsset, 0, blockOf(kMaxCacheBlock + 1)), "cache-limit");
  // 28 bytes would be a block with no content, and 524317 is one byte over the largest sealed
  // size.
  EXPECT_REJECTS(c.open(kAsset, 0, Bytes(28)), "cache-limit");
  EXPECT_REJECTS(c.open(kAsset, 0, Bytes(524317)), "cache-limit");
  EXPECT_REJECTS(c.open(kAsset, 0, Bytes{}), "cache-limit");
  EXPECT_RUNTIME(c.open(kAsset, 0, Bytes(29)), "cache-authentication");  // right size, not a block
}

TEST(CacheCrypto, AdditionalDataLayout) {
  Bytes aad = CacheCrypto::aad(kAsset, 0x01020304);
  // 19 label bytes, a zero, 36 asset characters and 4 position bytes make 60. The position has
  // four different bytes so that the check below proves big-endian order.
  ASSERT_EQ(aad.size(), 60u);
  EXPECT_EQ(std::string(aad.begin(), aad.begin() + 19), "Ivra.local-cache.v1");
  EXPECT_EQ(aad[19], 0);
  EXPECT_EQ(std::string(aad.begin() + 20, aad.begin() + 56), kAsset);
  EXPECT_EQ(Bytes(aad.begin() + 56, aad.end()), (Bytes{1, 2, 3, 4}));
}

TEST(CacheCrypto, AssetIdsAreLowerCaseUuidTexts) {
  CacheCrypto c;
  std::string upper = kAsset;
  upper[0] = 'F';
  upper[3] = 'E';
  // In turn: capitals, 35 characters, 37 characters, a letter beyond f, a space for a dash, and
  // nothing.
  const std::vector<std::string> bad = {upper,
                                        kAsset.substr(1),
                                        kAsset + "0",
                                        "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1fg",
                                        "0f1e2d3c 4b5a-6978-8796-a5b4c3d2e1f0",
                                        ""};
  for (const std::string& asset : bad) {
    SCOPED_TRACE(asset);
    EXPECT_REJECTS(c.seal(asset, 0, blockOf(4)), "cache-asset");
    // 40 bytes lie within the size limits, so the asset id alone causes the refusal.
    EXPECT_REJECTS(c.open(asset, 0, Bytes(40)), "cache-asset");
  }
  // Dash positions are not checked.
  EXPECT_NO_THROW(c.seal("------------------------------------", 0, blockOf(4)));
  // 36 hex digits with no dash at all pass too.
  EXPECT_NO_THROW(c.seal("0123456789abcdef0123456789abcdef0123", 0, blockOf(4)));
}

TEST(CacheCrypto, BlockIsBoundToItsAssetAndPosition) {
  CacheCrypto c;
  Bytes plain = blockOf(100);
  Bytes sealed = c.seal(kAsset, 3, plain);
  EXPECT_EQ(c.open(kAsset, 3, sealed), plain);
  EXPECT_RUNTIME(c.open(kAsset, 4, sealed), "cache-authentication");
  std::string other = kAsset;
  other[35] = '1';
  EXPECT_RUNTIME(c.open(other, 3, sealed), "cache-authentication");
  // The sealed block has 128 bytes. The flips hit the first and last IV bytes (0 and 11), the
  // first byte after the IV, one in the middle and the very last.
  for (size_t byte : {size_t(0), size_t(11), size_t(12), size_t(60), sealed.size() - 1}) {
    Bytes bad = sealed;
    bad[byte] ^= 0x80;
    SCOPED_TRACE(byte);
    EXPECT_RUNTIME(c.open(kAsset, 3, bad), "cache-authentication");
  }
  CacheCrypto another;  // its own key: blocks of one cipher never open under another
  EXPECT_RUNTIME(another.open(kAsset, 3, sealed), "cache-authentication");
}

TEST(CacheCrypto, IvIsPrefixAndCounter) {
  CacheCrypto c;
  std::vector<Bytes> sealed;
  for (int i = 0; i < 3; ++i) sealed.push_back(c.seal(kAsset, 0, blockOf(8)));
  for (int i = 0; i < 3; ++i) {
    const Bytes& s = sealed[size_t(i)];
    EXPECT_TRUE(std::equal(s.begin(), s.begin() + 4, sealed[0].begin()));  // fixed prefix
    uint64_t counter = 0;
    // Reads bytes 4 to 11 as a big-endian number; the first seal must give 0.
    for (size_t k = 4; k < 12; ++k) counter = counter << 8 | s[k];
    EXPECT_EQ(counter, uint64_t(i));
  }
  // Content, asset and position are the same, so the difference comes from the IV.
  EXPECT_NE(sealed[0], sealed[1]);
}

TEST(CacheCrypto, ClosedCipherRefusesBoth) {
  CacheCrypto c;
  // Sealed before closing, so the failed open below is due to the closed state and not to a bad
  // block.
  Bytes sealed = c.seal(kAsset, 0, blockOf(8));
  c.close();
  EXPECT_RUNTIME(c.seal(kAsset, 0, blockOf(8)), "cache-closed");
  EXPECT_RUNTIME(c.open(kAsset, 0, sealed), "cache-closed");
}

}  // namespace
}  // namespace ivra::e2ee
