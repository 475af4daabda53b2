// Local-cache cipher: AES-256-GCM over numbered blocks of cached assets, under a random key that
// never leaves the engine. A sealed block is IV (4-byte prefix + 8-byte counter) | ciphertext | tag;
// the additional data binds it to its asset id and block number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

namespace ivra::e2ee {

inline constexpr size_t kMaxCacheBlock = 0x80000;  // 512 KiB of plaintext
inline constexpr size_t kCacheOverhead = 28;
inline constexpr size_t kCacheAadSize = 60;

class CacheCrypto {
 public:
  // Draws key and IV prefix; throws std::runtime_error("cache-rng") when no random bytes can be had.
  CacheCrypto();
  ~CacheCrypto();
  CacheCrypto(const CacheCrypto&) = delete;
  CacheCrypto& operator=(const CacheCrypto&) = delete;

  // "Ivra.local-cache.v1" 0x00 | asset id (36 characters of 0-9 a-f -) | block big-endian.
  // Throws std::invalid_argument("cache-asset") for any other asset id.
  static std::vector<uint8_t> aad(std::string_view assetId, uint32_t block);

  std::vector<uint8_t> seal(std::string_view assetId, uint32_t block, std::span<const uint8_t> plaintext);
  std::vector<uint8_t> open(std::string_view assetId, uint32_t block, std::span<const uint8_t> sealed);
  // Wipes key and prefix; both operations fail with "cache-closed" afterwards.
  void close();

 private:
  std::mutex mMutex;
  uint8_t mKey[32] = {};
  uint8_t mPrefix[4] = {};
  uint64_t mCounter = 0;
  bool mClosed = false;
};

}  // namespace ivra::e2ee
